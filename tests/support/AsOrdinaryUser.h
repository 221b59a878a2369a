#pragma once

#include <unistd.h>

// While it lives, a test started as root runs as the ordinary user "nobody", so that file modes
// bind as they do for any user; root stays the saved user, to switch back to at the end. The
// files the test uses must be open to others (a temporary folder is not, by itself).
class AsOrdinaryUser {
public:
    AsOrdinaryUser() {
        if (::geteuid() == 0)
            m_switched =
                ::setresgid(kNobody, kNobody, 0) == 0 && ::setresuid(kNobody, kNobody, 0) == 0;
    }
    ~AsOrdinaryUser() {
        if (m_switched) {
            [[maybe_unused]] const int user = ::setresuid(0, 0, 0);
            [[maybe_unused]] const int group = ::setresgid(0, 0, 0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    // False when the test could not leave root, where no file mode stops a write.
    static bool modesBind() { return ::geteuid() != 0; }

private:
    static constexpr uid_t kNobody = 65534;
    bool m_switched = false;
};
