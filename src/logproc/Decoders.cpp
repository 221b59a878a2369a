/*
 * Wraps a LogStream of compressed bytes in a LogStream that gives the decoded text, for gzip
 * (through ISA-L), bzip2, xz and zstd. The Decoder base owns the input and a 1 MiB buffer. Its
 * read() refills that buffer when it is empty and calls the subclass's decode(), which moves m_in
 * and m_inLeft past what the library took and returns the text made. decode() sets m_done only at
 * the end of the last stream, using anotherStream() to look for a following one. Running out of
 * input before then is reported as a cut-off log. Each decoder creates its library state on its
 * first decode() call, and the memory a header asks for is held to a fixed cap.
 */
#include "logproc/LogFormats.h"

#include <QDir>
#include <QObject>

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
// For ZSTD_getFrameHeader, which Debian's shared library exports.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <vector>

namespace {

// Compressed bytes asked of the input per refill, 1 MiB, which is also the size of m_buffer.
constexpr size_t kInputBlock = 1 << 20;

// A compressed file's header says how much memory its decoder needs: an xz dictionary or a
// zstd window of up to 4 GiB. What a log may claim is capped, so that a file of a few kilobytes
// cannot take gigabytes. xz -9 needs 65 MiB; zstd's own default cap (a window of 2^27 bytes)
// takes everything up to --ultra -22 and --long=27.
constexpr uint64_t kDecoderMemoryLimit = uint64_t(128) << 20;
// zstd windows up to 2^27 bytes (128 MiB, the same as kDecoderMemoryLimit) are taken, and anything
// larger is refused.
constexpr int kZstdWindowLogMax = 27;

QString mebibytes(uint64_t bytes) {
    // Rounds up to whole MiB, so 68157441 bytes (65 MiB and one byte) shows as 66.
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// The libraries' codes in words, for the message that names a damaged log.
QString bzip2Fault(int code) {
    switch (code) {
        case BZ_DATA_ERROR:
            return QStringLiteral("corrupt data");
        case BZ_DATA_ERROR_MAGIC:
            return QStringLiteral("not bzip2 data");
        case BZ_MEM_ERROR:
            return QStringLiteral("out of memory");
        default:
            // Any other code is shown by its number.
            return QStringLiteral("error %1").arg(code);
    }
}

QString xzFault(lzma_ret code) {
    switch (code) {
        case LZMA_DATA_ERROR:
            return QStringLiteral("corrupt data");
        case LZMA_FORMAT_ERROR:
            return QStringLiteral("not xz data");
        case LZMA_OPTIONS_ERROR:
            return QStringLiteral("unsupported options");
        case LZMA_MEM_ERROR:
            return QStringLiteral("out of memory");
        default:
            return QStringLiteral("error %1").arg(static_cast<int>(code));
    }
}

// What every decoder shares: the compressed input, a block at a time, and the messages.
class Decoder : public LogStream {
public:
    // Every message this decoder gives shows the name with the platform's separators.
    Decoder(std::unique_ptr<LogStream> input, LogFormat format, const QString& name)
        : m_input(std::move(input)), m_format(format), m_name(QDir::toNativeSeparators(name)) {
        m_buffer.resize(kInputBlock);
    }

    qint64 read(char* dst, qint64 max) override {
        for (;;) {
            // Once done or failed, every later read gives 0 (end) or -1 (error) without touching
            // the input again.
            if (m_done || !m_error.isEmpty())
                return m_error.isEmpty() ? 0 : -1;
            // Input is fetched only when the block in hand is used up and the input has not yet
            // reported its end.
            if (m_inLeft == 0 && !m_inputEnded && !refill())
                return -1;
            const qint64 made = decode(reinterpret_cast<unsigned char*>(dst), max);
            // Nonzero is either text or decode's fault value, and either goes to the caller as it
            // is.
            if (made != 0)
                return made;
            // No text, no input left, the input at its end and no stream end seen means the file
            // was cut off. Zero text with input left just loops again, and so does a decode that
            // has just set m_done, which the next pass turns into 0.
            if (m_inLeft == 0 && m_inputEnded && !m_done)
                return fail(QObject::tr("The compressed mail log \"%1\" ends before its %2 data "
                                        "does; nothing was counted.")
                                .arg(m_name, LogFormatName(m_format)));
        }
    }

protected:
    // Decodes into dst from m_in/m_inLeft; the bytes made, 0 when it needs more input, -1 on a
    // fault. Sets m_done at the end of the last stream.
    virtual qint64 decode(unsigned char* dst, qint64 max) = 0;

    // For headers that claim more memory than kDecoderMemoryLimit, so that the user is pointed to
    // the format's own tool instead of a generic fault.
    qint64 tooLarge(uint64_t needed, const QString& what) {
        return fail(QObject::tr("The compressed mail log \"%1\" needs %2 MiB of memory to "
                                "decode (%3), more than the %4 MiB Corvana allows a log; "
                                "nothing was counted. Decompress it with its own tool and give "
                                "the text on standard input (process -).")
                        .arg(m_name, mebibytes(needed), what, mebibytes(kDecoderMemoryLimit)));
    }
    qint64 corrupt(const QString& detail) {
        return fail(QObject::tr("The compressed mail log \"%1\" is damaged (%2 data: %3); nothing "
                                "was counted.")
                        .arg(m_name, LogFormatName(m_format), detail));
    }
    // After the end of one stream: whether another follows (trailing NUL bytes do not count).
    bool anotherStream() {
        for (;;) {
            // NUL bytes padding the file between or after streams are skipped. A refill replaces
            // the buffer, so m_in may point into a fresh block afterwards.
            while (m_inLeft > 0 && *m_in == 0) {
                ++m_in;
                --m_inLeft;
            }
            if (m_inLeft > 0)
                return true;
            // A failed refill has already set the error, and it counts as no further stream.
            if (m_inputEnded || !refill())
                return false;
        }
    }
    const QString& shownName() const { return m_name; }
    // Progress is kept in compressed bytes taken from the input, not in text made.
    void consumedTo() { m_consumed.store(m_input->consumed(), std::memory_order_relaxed); }

    // The next compressed byte not yet given to the library; m_inLeft counts the bytes from there
    // to the end of the block.
    const unsigned char* m_in = nullptr;
    size_t m_inLeft = 0;
    // Set when the input has returned 0. decode and read use it to tell a cut-off stream from one
    // whose bytes are still to come.
    bool m_inputEnded = false;
    bool m_done = false;

private:
    // Called only once m_inLeft is 0, since it overwrites the buffer the unread bytes sit in.
    bool refill() {
        const qint64 got = m_input->read(m_buffer.data(), static_cast<qint64>(m_buffer.size()));
        if (got < 0) {
            fail(QObject::tr("Cannot read the mail log \"%1\": %2.").arg(m_name, m_input->error()));
            return false;
        }
        m_in = reinterpret_cast<const unsigned char*>(m_buffer.data());
        m_inLeft = static_cast<size_t>(got);
        // A read of 0 bytes marks the end of the input.
        m_inputEnded = got == 0;
        consumedTo();
        return true;
    }

    std::unique_ptr<LogStream> m_input;
    LogFormat m_format;
    QString m_name;
    std::vector<char> m_buffer;
};

class GzipDecoder : public Decoder {
public:
    using Decoder::Decoder;

protected:
    qint64 decode(unsigned char* dst, qint64 max) override {
        // Set up on the first call. ISAL_GZIP makes ISA-L read the gzip header and check the
        // trailer rather than take raw deflate data.
        if (!m_started) {
            isal_inflate_init(&m_state);
            m_state.crc_flag = ISAL_GZIP;
            m_started = true;
        }
        m_state.next_in = const_cast<unsigned char*>(m_in);
        m_state.avail_in = static_cast<uint32_t>(m_inLeft);
        m_state.next_out = dst;
        // avail_out is 32-bit, so one call writes at most 1 GiB.
        m_state.avail_out = static_cast<uint32_t>(std::min<qint64>(max, 1 << 30));
        const int result = isal_inflate(&m_state);
        m_in = m_state.next_in;
        m_inLeft = m_state.avail_in;
        if (result < 0)
            return corrupt(result == ISAL_INCORRECT_CHECKSUM ? QStringLiteral("wrong checksum")
                                                             : QStringLiteral("invalid stream"));
        const qint64 made = max - m_state.avail_out;
        // At the end of one member: give back what the inflater read ahead, skip NUL padding, then
        // either reset for the next member or stop.
        if (m_state.block_state == ISAL_BLOCK_FINISH) {
            // Whole bytes the inflater took ahead belong to what follows.
            const uint32_t ahead = static_cast<uint32_t>(m_state.read_in_length / 8);
            // With 21 bits still held, for example, 2 whole bytes go back into m_in and m_inLeft.
            m_in -= ahead;
            m_inLeft += ahead;
            const bool more = anotherStream();
            // A byte that follows but cannot start a member ends the log with a warning instead of
            // a fault.
            if (more && startsMember()) {
                isal_inflate_reset(&m_state);
                // The next member is read with the same gzip framing as the first.
                m_state.crc_flag = ISAL_GZIP;
            } else {
                // As zcat does: what follows the last member is left, the text counted.
                if (more)
                    m_warning = QObject::tr(
                                    "The compressed mail log \"%1\" has trailing "
                                    "garbage after its gzip data, which was ignored.")
                                    .arg(shownName());
                m_done = true;
            }
        }
        // The text made by this call is returned even when the member ended within it.
        return made;
    }

private:
    // Whether the bytes at m_in can begin another gzip member (a byte cut off by the end of the
    // input block is given the benefit of the doubt).
    bool startsMember() const { return m_in[0] == 0x1f && (m_inLeft < 2 || m_in[1] == 0x8b); }

    inflate_state m_state{};
    bool m_started = false;
};

class Bzip2Decoder : public Decoder {
public:
    using Decoder::Decoder;
    // Ends the library state only while a stream is open, since decode ends each finished stream
    // itself.
    ~Bzip2Decoder() override {
        if (m_started)
            BZ2_bzDecompressEnd(&m_stream);
    }

protected:
    qint64 decode(unsigned char* dst, qint64 max) override {
        if (!m_started) {
            m_stream = {};
            // Verbosity 0 and small 0: no library messages, and the faster decoder that uses more
            // memory.
            if (BZ2_bzDecompressInit(&m_stream, 0, 0) != BZ_OK)
                return corrupt(QStringLiteral("out of memory"));
            m_started = true;
        }
        m_stream.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(m_in));
        m_stream.avail_in = static_cast<unsigned>(m_inLeft);
        m_stream.next_out = reinterpret_cast<char*>(dst);
        m_stream.avail_out = static_cast<unsigned>(std::min<qint64>(max, 1 << 30));
        // room keeps the space actually offered, since max may exceed the 1 GiB passed.
        const unsigned room = m_stream.avail_out;
        const int result = BZ2_bzDecompress(&m_stream);
        m_in = reinterpret_cast<const unsigned char*>(m_stream.next_in);
        m_inLeft = m_stream.avail_in;
        if (result != BZ_OK && result != BZ_STREAM_END)
            return corrupt(bzip2Fault(result));
        const qint64 made = room - m_stream.avail_out;
        // Each bzip2 stream needs a fresh decompressor. The old one is ended here, and decode
        // creates a new one on its next call if anotherStream finds more input.
        if (result == BZ_STREAM_END) {
            BZ2_bzDecompressEnd(&m_stream);
            m_started = false;
            m_done = !anotherStream();
        }
        return made;
    }

private:
    bz_stream m_stream{};
    bool m_started = false;
};

class XzDecoder : public Decoder {
public:
    using Decoder::Decoder;
    // lzma_end also accepts a stream that was only set to LZMA_STREAM_INIT, so it runs even if
    // decode never started.
    ~XzDecoder() override { lzma_end(&m_stream); }

protected:
    qint64 decode(unsigned char* dst, qint64 max) override {
        if (!m_started) {
            // LZMA_CONCATENATED makes liblzma read concatenated streams itself, so LZMA_STREAM_END
            // comes only after the last one. The memory cap makes a large dictionary fail with
            // LZMA_MEMLIMIT_ERROR instead of being allocated.
            if (lzma_stream_decoder(&m_stream, kDecoderMemoryLimit, LZMA_CONCATENATED) != LZMA_OK)
                return corrupt(QStringLiteral("out of memory"));
            m_started = true;
        }
        m_stream.next_in = m_in;
        m_stream.avail_in = m_inLeft;
        m_stream.next_out = dst;
        m_stream.avail_out = static_cast<size_t>(max);
        // Once the input has ended, LZMA_FINISH tells liblzma that nothing follows, so it can
        // report either the end or a cut-off stream.
        const lzma_ret result = lzma_code(&m_stream, m_inputEnded ? LZMA_FINISH : LZMA_RUN);
        m_in = m_stream.next_in;
        m_inLeft = m_stream.avail_in;
        const qint64 made = max - static_cast<qint64>(m_stream.avail_out);
        if (result == LZMA_STREAM_END)
            m_done = true;
        else if (result == LZMA_MEMLIMIT_ERROR)
            return tooLarge(lzma_memusage(&m_stream), QStringLiteral("its xz dictionary"));
        else if (result != LZMA_OK && !(result == LZMA_BUF_ERROR && made == 0 && m_inputEnded))
            return corrupt(xzFault(result));
        return made;
    }

private:
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_started = false;
};

class ZstdDecoder : public Decoder {
public:
    using Decoder::Decoder;
    ~ZstdDecoder() override { ZSTD_freeDStream(m_stream); }

protected:
    qint64 decode(unsigned char* dst, qint64 max) override {
        if (!m_stream) {
            m_stream = ZSTD_createDStream();
            // From here on the decoder refuses any frame whose window exceeds 2^27 bytes.
            ZSTD_DCtx_setParameter(m_stream, ZSTD_d_windowLogMax, kZstdWindowLogMax);
        }
        // The frame's header names its window before any of it is decoded.
        if (m_atFrameStart) {
            // Cleared at once, so each frame's header is checked on that frame's first call only.
            // When fewer bytes than a full header are at m_in, ZSTD_getFrameHeader returns nonzero
            // and only the decoder's own limit remains.
            m_atFrameStart = false;
            ZSTD_frameHeader header{};
            // A frame with a 2^28-byte window, as zstd --long=28 makes, is refused here with its
            // true size of 256 MiB.
            if (ZSTD_getFrameHeader(&header, m_in, m_inLeft) == 0 &&
                header.windowSize > (uint64_t(1) << kZstdWindowLogMax))
                return tooLarge(header.windowSize,
                                QObject::tr("its zstd window, as zstd --long=%1 makes it")
                                    .arg(windowLog(header.windowSize)));
        }
        ZSTD_inBuffer in{m_in, m_inLeft, 0};
        ZSTD_outBuffer out{dst, static_cast<size_t>(max), 0};
        const size_t result = ZSTD_decompressStream(m_stream, &out, &in);
        m_in += in.pos;
        m_inLeft -= in.pos;
        if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge)
            return tooLarge((uint64_t(1) << kZstdWindowLogMax) + 1, QObject::tr("its zstd window"));
        if (ZSTD_isError(result))
            return corrupt(QString::fromLatin1(ZSTD_getErrorName(result)));
        // 0: a frame ended with all its output flushed.
        if (result == 0 && out.pos < out.size) {
            // The next frame's header is checked again. NUL padding is skipped, and when no
            // further frame follows, the log is done.
            m_atFrameStart = true;
            if (!anotherStream())
                m_done = true;
        }
        return static_cast<qint64>(out.pos);
    }

private:
    static int windowLog(uint64_t windowSize) {
        // The smallest log from 10 whose power of two holds windowSize: 2^28 gives 28, and 2^28 +
        // 1 gives 29.
        int log = 10;
        while (log < 62 && (uint64_t(1) << log) < windowSize)
            ++log;
        return log;
    }

    ZSTD_DStream* m_stream = nullptr;
    bool m_atFrameStart = true;
};

}  // namespace

// Each factory ties a decoder to its LogFormat, which names the format in its messages. These
// factories are the makeDecoder entries of kCompressedLogFormats.
std::unique_ptr<LogStream> MakeGzipDecoder(std::unique_ptr<LogStream> input, const QString& name) {
    return std::make_unique<GzipDecoder>(std::move(input), LogFormat::Gzip, name);
}

std::unique_ptr<LogStream> MakeBzip2Decoder(std::unique_ptr<LogStream> input, const QString& name) {
    return std::make_unique<Bzip2Decoder>(std::move(input), LogFormat::Bzip2, name);
}

std::unique_ptr<LogStream> MakeXzDecoder(std::unique_ptr<LogStream> input, const QString& name) {
    return std::make_unique<XzDecoder>(std::move(input), LogFormat::Xz, name);
}

std::unique_ptr<LogStream> MakeZstdDecoder(std::unique_ptr<LogStream> input, const QString& name) {
    return std::make_unique<ZstdDecoder>(std::move(input), LogFormat::Zstd, name);
}
