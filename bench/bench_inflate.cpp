// Inflates a gzip file with zlib and with ISA-L's igzip, from memory, discarding the output, and
// prints the CPU seconds of each: the measurement behind the choice of inflater for .gz logs.
//   bench_inflate FILE.gz
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Process CPU time from std::clock, so time spent waiting on other work does not count.
double cpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

size_t inflateZlib(std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    z_stream z{};
    // 16 + MAX_WBITS tells zlib to expect a gzip header and trailer rather than a raw zlib stream.
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    size_t total = 0;
    for (;;) {
        // The one output buffer is reused on each pass; only the count of bytes written is kept.
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
        // A file can hold several gzip members one after another: at a member's end with input
        // left, the stream is reset and the next member is decoded.
        if (r == Z_STREAM_END) {
            if (z.avail_in == 0)
                break;
            inflateReset(&z);
        } else if (r != Z_OK) {
            std::fprintf(stderr, "zlib error %d\n", r);
            break;
        }
    }
    inflateEnd(&z);
    return total;
}

size_t inflateIsal(std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    inflate_state s{};
    isal_inflate_init(&s);
    // crc_flag selects gzip framing; it is set again after each reset below, for the next member.
    s.crc_flag = ISAL_GZIP;
    s.next_in = in.data();
    s.avail_in = static_cast<uint32_t>(in.size());
    size_t total = 0;
    for (;;) {
        s.next_out = out.data();
        s.avail_out = static_cast<uint32_t>(out.size());
        const int r = isal_inflate(&s);
        total += out.size() - s.avail_out;
        if (r < 0) {
            std::fprintf(stderr, "igzip error %d\n", r);
            break;
        }
        // Block state FINISH marks a member's end, handled as in inflateZlib.
        if (s.block_state == ISAL_BLOCK_FINISH) {
            if (s.avail_in == 0)
                break;
            isal_inflate_reset(&s);
            s.crc_flag = ISAL_GZIP;
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_inflate FILE.gz\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<unsigned char> in((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    // Output goes into a 1 MiB buffer on each pass.
    std::vector<unsigned char> out(1 << 20);
    double best[2] = {1e9, 1e9};
    size_t bytes[2] = {};
    // Three rounds, alternating the two inflaters, keep the best CPU time of each.
    for (int round = 0; round < 3; ++round) {
        for (int which = 0; which < 2; ++which) {
            const double start = cpuSeconds();
            bytes[which] = which == 0 ? inflateZlib(in, out) : inflateIsal(in, out);
            const double took = cpuSeconds() - start;
            best[which] = took < best[which] ? took : best[which];
        }
    }
    std::printf(
        "zlib:  %.3f s CPU (%zu bytes)\nigzip: %.3f s CPU (%zu bytes)\n"
        "igzip takes %.2f of zlib's time\n",
        best[0], bytes[0], best[1], bytes[1], best[1] / best[0]);
    // Exit 1 when the two inflaters' output sizes differ.
    return bytes[0] == bytes[1] ? 0 : 1;
}
