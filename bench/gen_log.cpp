// Writes a realistic KORU mail log: received, sent, other and noise lines for a few thousand
// addresses, spread over a stretch of months. Deterministic for a given seed.
//
//   gen_log OUT LINES [--addresses N] [--start-month M] [--months K] [--seed S] [--crlf]
//           [--spread geometric|uniform|zipf] [--line-bytes B] [--mixed-case PERCENT]
//
// geometric (the default): a few heavy users and a long tail; uniform: every address alike, as
// at a large provider where most addresses get a handful of messages; zipf: the k-th address
// gets mail in proportion to 1/k. --line-bytes pads counted lines to about B bytes;
// --mixed-case writes that share of addresses in other letter case.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kFirst[] = {"anna",  "ben",  "carla", "dev",  "emil", "fiona", "greg", "hana",
                              "ivan",  "jade", "karl",  "lena", "milo", "nora",  "otto", "pia",
                              "quinn", "rosa", "sven",  "tara", "uli",  "vera",  "walt", "xena"};
const char* const kLocalDomain = "koru-mail.example";
const char* const kRemote[] = {"example.com",     "example.org",      "mailhost.example.net",
                               "partner.example", "shop.example.com", "lists.example.org"};

int g_mixedCase = 0;  // percent of addresses written in other letter case

std::string address(std::mt19937_64& rng, int index, bool local) {
    std::string a = kFirst[index % 24];
    a += '.';
    a += std::to_string(index / 24);
    a += '@';
    a += local ? kLocalDomain : kRemote[rng() % 6];
    if (g_mixedCase > 0 && static_cast<int>(rng() % 100) < g_mixedCase) {
        for (size_t i = 0; i < a.size(); i += 2)
            a[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(a[i])));
    }
    return a;
}

// Picks address indexes in one of the spreads.
class Spread {
public:
    Spread(const std::string& kind, int addresses) : m_kind(kind), m_addresses(addresses) {
        if (kind == "zipf") {
            m_cdf.resize(addresses);
            double sum = 0;
            for (int k = 0; k < addresses; ++k)
                m_cdf[k] = sum += 1.0 / (k + 1);
            for (double& c : m_cdf)
                c /= sum;
        }
    }
    int pick(std::mt19937_64& rng) {
        if (m_kind == "uniform")
            return static_cast<int>(rng() % m_addresses);
        if (m_kind == "zipf") {
            const double u = std::uniform_real_distribution<double>(0, 1)(rng);
            return static_cast<int>(std::lower_bound(m_cdf.begin(), m_cdf.end(), u) -
                                    m_cdf.begin()) %
                   m_addresses;
        }
        return m_geometric(rng) % m_addresses;
    }

private:
    std::string m_kind;
    int m_addresses;
    std::vector<double> m_cdf;
    std::geometric_distribution<int> m_geometric{6.0 / m_addresses};
};

std::string padding(std::mt19937_64& rng, int bytes) {
    if (bytes <= 0)
        return {};
    std::string p = ", Id: ";
    static const char kHex[] = "0123456789abcdef";
    while (static_cast<int>(p.size()) < bytes)
        p += kHex[rng() % 16];
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: gen_log OUT LINES [--addresses N] [--start-month M] "
                     "[--months K] [--seed S] [--crlf]\n");
        return 2;
    }
    const char* out = argv[1];
    const long long lines = std::atoll(argv[2]);
    int addresses = 3000, startMonth = 1, months = 12;
    unsigned long long seed = 1;
    bool crlf = false;
    std::string spread = "geometric";
    int lineBytes = 0;
    for (int i = 3; i < argc; ++i) {
        auto arg = [&](const char* name) {
            return std::strcmp(argv[i], name) == 0 && i + 1 < argc;
        };
        if (arg("--addresses"))
            addresses = std::atoi(argv[++i]);
        else if (arg("--start-month"))
            startMonth = std::atoi(argv[++i]);
        else if (arg("--months"))
            months = std::atoi(argv[++i]);
        else if (arg("--seed"))
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg("--spread"))
            spread = argv[++i];
        else if (arg("--line-bytes"))
            lineBytes = std::atoi(argv[++i]);
        else if (arg("--mixed-case"))
            g_mixedCase = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--crlf") == 0)
            crlf = true;
    }
    std::FILE* f = std::fopen(out, "wb");
    if (!f) {
        std::perror(out);
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());

    std::mt19937_64 rng(seed);
    Spread pick(spread, addresses);
    const char* eol = crlf ? "\r\n" : "\n";
    const long long perMonth = std::max(1LL, (lines + months - 1) / std::max(1, months));
    for (long long n = 0; n < lines; ++n) {
        const int monthIndex = (startMonth - 1 + static_cast<int>(n / perMonth) % months) % 12;
        const long long inMonth = n % perMonth;
        const int day = 1 + static_cast<int>(inMonth * 28 / perMonth);
        const int secs = static_cast<int>((inMonth * 86400LL * 28 / perMonth) % 86400);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%s %02d %02d:%02d:%02d", kMonths[monthIndex], day,
                      secs / 3600, secs / 60 % 60, secs % 60);
        const int who = pick.pick(rng);
        const int other = static_cast<int>(rng() % addresses);
        const unsigned kind = rng() % 100;
        // Counted lines are padded inside, since a sent line's sender runs to its end.
        const int pad = lineBytes - 140;
        if (kind < 32) {
            std::fprintf(f,
                         "[I] %s SMTP Server: New mail posted to POP3 folder. To: %s, From: %s, "
                         "Size: %u%s%s",
                         stamp, address(rng, who, true).c_str(), address(rng, other, false).c_str(),
                         static_cast<unsigned>(rng() % 90000 + 800), padding(rng, pad).c_str(),
                         eol);
        } else if (kind < 58) {
            std::fprintf(f, "[I] %s SMTP Client: Sent To: %s, Size: %u%s, From: %s%s", stamp,
                         address(rng, other, false).c_str(),
                         static_cast<unsigned>(rng() % 60000 + 500), padding(rng, pad).c_str(),
                         address(rng, who, true).c_str(), eol);
        } else if (kind < 78) {
            std::fprintf(f, "[I] %s SMTP Server: Connection from 192.0.2.%u accepted%s", stamp,
                         static_cast<unsigned>(rng() % 250 + 1), eol);
        } else if (kind < 92) {
            std::fprintf(f, "[I] %s POP3 Server: User %s logged in, 3 messages waiting%s", stamp,
                         address(rng, who, true).c_str(), eol);
        } else if (kind < 97) {
            std::fprintf(f, "[W] %s SMTP Client: Retry delivery To: %s in 15 minutes%s", stamp,
                         address(rng, other, false).c_str(), eol);
        } else {
            std::fprintf(f, "[E] %s SMTP Server: Rejected relay attempt From: %s%s", stamp,
                         address(rng, other, false).c_str(), eol);
        }
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
