#include "source.h"

#include "flacview.h"
#include "mp3dec.h"
#include "sniff.h"

#include <mpg123.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace mp3dec {

namespace {

SourceError makeError(int code, const std::string& path, const std::string& reason)
{
    return {code, "Cannot play \"" + path + "\": " + reason};
}

// How far into a file (behind its ID3v2 tag) the first MPEG frame may lie.
constexpr long kFirstFrameSearch = 1 << 20;

class Mp3Source final : public Source
{
public:
    ~Mp3Source() override
    {
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }

    bool open(const std::string& path, int64_t fileSize, SourceError& error)
    {
        // A tag claiming more than the file holds is damaged, and libmpg123
        // would take the memory it claims (up to 256 MiB) before reading it.
        if (const int64_t tag = leadingId3v2Size(path); tag > fileSize) {
            error = makeError(MP3DEC_ERR_DECODE, path,
                              "its ID3v2 tag claims " + std::to_string(tag) +
                                  " bytes, more than the file's " + std::to_string(fileSize));
            return false;
        }
        int err = MPG123_OK;
        m_handle = mpg123_new(nullptr, &err);
        if (!m_handle) {
            error = makeError(MP3DEC_ERR_NO_MEMORY, path, mpg123_plain_strerror(err));
            return false;
        }
        // Gapless: encoder delay and padding are cut, so the stream is
        // exactly the encoded samples and seeks are sample-accurate.
        // Tags are skipped, never stored: nothing here reads them, and a tag
        // inside the stream would otherwise be read whole into memory.
        // Always stereo: a stream may change between mono and stereo frames
        // (a file made of others), and an output fixed at its first frame's
        // mono would play every later stereo frame in mono. Mono frames come
        // out on both channels alike.
        mpg123_param(m_handle, MPG123_ADD_FLAGS,
                     MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_FORCE_STEREO, 0.0);
        // The first frame is looked for in a bounded stretch: a file of no
        // known kind ends up here, and a search through gigabytes of zeros
        // (a download's reserved space) would hold the player for minutes.
        mpg123_param(m_handle, MPG123_RESYNC_LIMIT, kFirstFrameSearch, 0.0);
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

        if (mpg123_open(m_handle, path.c_str()) != MPG123_OK) {
            error = makeError(MP3DEC_ERR_OPEN_FAILED, path, mpg123_strerror(m_handle));
            return false;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
            channels <= 0) {
            error = makeError(MP3DEC_ERR_DECODE, path,
                              "no audio of a kind this player knows (MP3, WAV, FLAC, Ogg Vorbis, "
                              "Opus) found in the file");
            return false;
        }
        // Junk inside a stream (a damaged download, a tag in the middle) is
        // searched through for the next frame however long it is; the
        // library's own limit would take 1 KiB of it for the stream's end.
        mpg123_param(m_handle, MPG123_RESYNC_LIMIT, -1, 0.0);
        // A full scan gives the exact length and a seek index.
        mpg123_scan(m_handle);
        mpg123_format_none(m_handle);
        mpg123_format(m_handle, rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        const off_t length = mpg123_length(m_handle);
        if (length <= 0) {
            error = makeError(MP3DEC_ERR_DECODE, path, "the MPEG stream holds no audio");
            return false;
        }
        m_rate = int(rate);
        m_channels = 2;
        m_totalFrames = length;

        mpg123_frameinfo info{};
        const bool known = mpg123_info(m_handle, &info) == MPG123_OK;
        m_streamChannels = known && info.mode == MPG123_M_MONO ? 1 : 2;
        if (known && info.vbr == MPG123_CBR && info.bitrate > 0) {
            m_bitrateKbps = info.bitrate;
        } else {
            // Variable bit rate: the average over the whole audio part.
            struct stat st
            {
            };
            const double seconds = double(length) / rate;
            if (stat(path.c_str(), &st) == 0 && seconds > 0)
                m_bitrateKbps = int(
                    std::lround(std::clamp(double(st.st_size) * 8 / seconds / 1000, 0.0, 32767.0)));
        }
        return true;
    }

    const char* mimeType() const override { return "audio/mpeg"; }
    int moduleId() const override { return 0; }

    long read(int16_t* out, long frames, SourceError& error) override
    {
        const size_t frameBytes = sizeof(int16_t) * size_t(m_channels);
        size_t filled = 0;
        while (filled < size_t(frames) * frameBytes) {
            size_t done = 0;
            const int rc = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out) + filled,
                                       size_t(frames) * frameBytes - filled, &done);
            filled += done;
            if (rc == MPG123_DONE)
                break;
            if (rc == MPG123_NEW_FORMAT || rc == MPG123_OK)
                continue;
            if (filled > 0)
                break; // hand out what we have; the error comes back on the next read
            error = {MP3DEC_ERR_DECODE,
                     std::string("Decoding failed: ") + mpg123_strerror(m_handle)};
            return -1;
        }
        return long(filled / frameBytes);
    }

    bool seek(int64_t frame) override { return mpg123_seek(m_handle, off_t(frame), SEEK_SET) >= 0; }

    bool setEqualizer(const float (&gains)[2][32]) override
    {
        bool flat = true;
        for (const auto& channel : gains) {
            for (float g : channel)
                flat = flat && g == 1.0f;
        }
        // A flat equaliser is switched off, so the decoder's output stays bit-exact.
        if (flat) {
            mpg123_reset_eq(m_handle);
            return true;
        }
        for (int band = 0; band < 32; ++band) {
            mpg123_eq(m_handle, MPG123_LEFT, band, gains[0][band]);
            mpg123_eq(m_handle, MPG123_RIGHT, band, gains[1][band]);
        }
        return true;
    }

private:
    mpg123_handle* m_handle = nullptr;
};

// What a RIFF/WAVE header says about its data chunk, read by hand so that a
// header claiming more data than the file holds can be reported.
struct WaveLayout
{
    bool found = false;
    uint64_t claimed = 0;
    uint64_t available = 0;
};

WaveLayout readWaveLayout(const std::string& path)
{
    WaveLayout layout;
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return layout;
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = uint64_t(in.tellg());
    uint64_t pos = 12;
    // Walk the chunks, never beyond the file and never more than a few thousand.
    for (int guard = 0; guard < 4096 && pos + 8 <= fileSize; ++guard) {
        in.seekg(std::streamoff(pos));
        unsigned char header[8];
        if (!in.read(reinterpret_cast<char*>(header), 8))
            break;
        const uint32_t size = uint32_t(header[4]) | uint32_t(header[5]) << 8 |
                              uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
        if (std::memcmp(header, "data", 4) == 0) {
            layout.found = true;
            layout.claimed = size;
            layout.available = fileSize - (pos + 8);
            break;
        }
        pos += 8 + uint64_t(size) + (size & 1);
    }
    return layout;
}

int bitsPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
        return 4;
    default:
        return 16;
    }
}

struct KindTraits
{
    const char* mime;
    int module;
    int format;  // libsndfile's major format, 0: whichever it finds
    int subtype; // 0: any
};

KindTraits traitsOf(Kind kind)
{
    switch (kind) {
    case Kind::Flac:
        return {"audio/flac", 2, SF_FORMAT_FLAC, 0};
    case Kind::Vorbis:
        return {"audio/x-vorbis+ogg", 3, SF_FORMAT_OGG, SF_FORMAT_VORBIS};
    case Kind::Opus:
        return {"audio/x-opus+ogg", 4, SF_FORMAT_OGG, SF_FORMAT_OPUS};
    default:
        return {"audio/x-wav", 1, 0, 0};
    }
}

// Each channel's share of the left and right output when more than two are
// folded into stereo, by the channel order of the container: front sides
// whole, the centre and the surrounds at -3 dB to both or their own side,
// the low-frequency channel left out. Each side is then scaled so that
// everything at full scale at once still fits.
std::vector<std::array<float, 2>> downmixWeights(Kind kind, int channels)
{
    // L/R front, C centre, l/r surround, c rear centre, F low frequency.
    static const char* const kRiffOrder[] = {"LRC",    "LRlr",    "LRClr",
                                             "LRCFlr", "LRCFclr", "LRCFlrlr"};
    static const char* const kOggOrder[] = {"LCR",    "LRlr",    "LCRlr",
                                            "LCRlrF", "LCRlrcF", "LCRlrlrF"};
    const bool ogg = kind == Kind::Vorbis || kind == Kind::Opus;
    const char* order = (ogg ? kOggOrder : kRiffOrder)[channels - 3];
    constexpr float kHalfPower = 0.70710678f;
    std::vector<std::array<float, 2>> weights;
    float sum[2] = {};
    for (int c = 0; c < channels; ++c) {
        std::array<float, 2> w{};
        switch (order[c]) {
        case 'L':
            w = {1, 0};
            break;
        case 'R':
            w = {0, 1};
            break;
        case 'C':
            w = {kHalfPower, kHalfPower};
            break;
        case 'l':
            w = {kHalfPower, 0};
            break;
        case 'r':
            w = {0, kHalfPower};
            break;
        case 'c':
            w = {0.5f, 0.5f};
            break;
        default:
            break;
        }
        sum[0] += w[0];
        sum[1] += w[1];
        weights.push_back(w);
    }
    for (auto& w : weights) {
        w[0] /= sum[0];
        w[1] /= sum[1];
    }
    return weights;
}

int16_t toSample(float v)
{
    // 32768 per unit, as the library reads a 16-bit sample as s / 32768.
    return std::isnan(v) ? 0
                         : int16_t(std::clamp(std::nearbyint(v * 32768.0f), -32768.0f, 32767.0f));
}

// WAV, FLAC, Ogg Vorbis and Ogg Opus through libsndfile.
class SndfileSource final : public Source
{
public:
    explicit SndfileSource(Kind kind) : m_kind(kind), m_traits(traitsOf(kind)) {}
    ~SndfileSource() override { close(); }

    bool open(const std::string& path, int64_t fileSize, SourceError& error)
    {
        m_path = path;
        SF_INFO info{};
        // A compressed stream libsndfile cannot read is a stream that cannot
        // be decoded; a WAV it refuses is a file it cannot open, as before.
        const int failure = m_kind == Kind::Wave ? MP3DEC_ERR_OPEN_FAILED : MP3DEC_ERR_DECODE;
        if (m_kind == Kind::Flac && !openFlacView(error))
            return false;
        if (!reopen(info)) {
            error = makeError(failure, path, sf_strerror(nullptr));
            return false;
        }
        if ((m_traits.format && (info.format & SF_FORMAT_TYPEMASK) != m_traits.format) ||
            (m_traits.subtype && (info.format & SF_FORMAT_SUBMASK) != m_traits.subtype)) {
            error = makeError(failure, path, "its content is not the kind its header names");
            return false;
        }
        if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 ||
            info.samplerate > 384000) {
            error = makeError(MP3DEC_ERR_DECODE, path, "unsupported channel count or sample rate");
            return false;
        }
        // Floating-point samples are read as such and turned into 16 bits
        // here: 1.0 is full scale whatever the file's peak, so a tone plays at
        // the same level as in a 16-bit file, and what lies beyond full scale
        // is clipped, never scaled down with the rest.
        const int sub = info.format & SF_FORMAT_SUBMASK;
        m_floating = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
        m_rate = info.samplerate;
        m_fileChannels = info.channels;
        m_streamChannels = info.channels;
        // More than two channels are folded into stereo here: the balance,
        // the equaliser and any sound card then see left and right only.
        m_channels = std::min(info.channels, 2);
        if (info.channels > 2)
            m_weights = downmixWeights(m_kind, info.channels);
        if (m_kind == Kind::Wave)
            return openWave(info, error);
        return openCompressed(info, fileSize, error);
    }

    const char* mimeType() const override { return m_traits.mime; }
    int moduleId() const override { return m_traits.module; }

    long read(int16_t* out, long frames, SourceError& error) override
    {
        if (m_atEnd)
            return 0;
        const sf_count_t got = m_floating || !m_weights.empty()
                                   ? readFloating(out, frames)
                                   : sf_readf_short(m_file, out, frames);
        if (got < 0 || (got == 0 && sf_error(m_file) != SF_ERR_NO_ERROR)) {
            error = {MP3DEC_ERR_DECODE, std::string("Reading failed: ") + sf_strerror(m_file)};
            return -1;
        }
        return long(got);
    }

    bool seek(int64_t frame) override
    {
        // At or beyond the end nothing is left to read; libsndfile's Ogg
        // readers refuse such a seek.
        m_atEnd = frame >= m_totalFrames;
        if (m_atEnd)
            return true;
        // libsndfile starts a Vorbis stream afresh at the block it seeks to,
        // without the block before it to overlap with: the first 20 ms or so
        // would come out wrong. Decoding from a little earlier and dropping
        // that part gives the very samples a play from the start gives.
        const int64_t preroll = m_kind == Kind::Vorbis ? kVorbisPreroll : 0;
        const int64_t from = std::max<int64_t>(0, frame - preroll);
        if (sf_seek(m_file, sf_count_t(from), SEEK_SET) >= 0 && skip(frame - from))
            return true;
        // A seek libFLAC could not do leaves its decoder unable to go on:
        // start afresh, so that the player's fall-back to the start works.
        SF_INFO info{};
        reopen(info);
        return false;
    }

private:
    // A longest Vorbis block: more than any block overlaps the next.
    static constexpr int64_t kVorbisPreroll = 8192;

    // Reads and drops `frames` frames; false when the stream ends first.
    bool skip(int64_t frames)
    {
        m_floats.resize(size_t(4096) * size_t(m_fileChannels));
        while (frames > 0) {
            const sf_count_t got =
                sf_readf_float(m_file, m_floats.data(), std::min<int64_t>(frames, 4096));
            if (got <= 0)
                return false;
            frames -= got;
        }
        return true;
    }

    bool reopen(SF_INFO& info)
    {
        close();
        info = {};
        m_file = m_flac ? m_flac->openSndfile(info) : sf_open(m_path.c_str(), SFM_READ, &info);
        return m_file != nullptr;
    }

    bool openFlacView(SourceError& error)
    {
        m_flac = std::make_unique<FlacView>();
        if (m_flac->open(m_path))
            return true;
        error = makeError(MP3DEC_ERR_OPEN_FAILED, m_path, std::strerror(errno));
        return false;
    }

    void close()
    {
        if (m_file)
            sf_close(m_file);
        m_file = nullptr;
    }

    bool openWave(const SF_INFO& info, SourceError& error)
    {
        if (info.frames <= 0) {
            error = makeError(MP3DEC_ERR_DECODE, m_path, "the file holds no audio");
            return false;
        }
        m_totalFrames = info.frames;
        m_bitrateKbps =
            int(int64_t(info.samplerate) * info.channels * bitsPerSample(info.format) / 1000);
        const WaveLayout layout = readWaveLayout(m_path);
        if (layout.found && layout.claimed > layout.available)
            m_warning = "\"" + m_path + "\" is shorter than its header says (" +
                        std::to_string(layout.claimed) + " bytes of audio claimed, " +
                        std::to_string(layout.available) + " present); playing what is there";
        return true;
    }

    bool openCompressed(const SF_INFO& info, int64_t fileSize, SourceError& error)
    {
        // A header's count is taken when its last frame can be reached. A
        // download cut short, a header claiming hours or an Ogg stream whose
        // end is lost is read through once instead, so that the length, the
        // positions and the end are those of the audio that is there.
        const int64_t claimed = info.frames;
        const bool definite = claimed > 0 && claimed < SF_COUNT_MAX;
        m_totalFrames = definite && reachable(claimed - 1) ? claimed : countFrames();
        SF_INFO again{};
        if (!reopen(again)) {
            error = makeError(MP3DEC_ERR_DECODE, m_path, sf_strerror(nullptr));
            return false;
        }
        if (m_totalFrames <= 0) {
            error = makeError(MP3DEC_ERR_DECODE, m_path, "no audio could be decoded from the file");
            return false;
        }
        if (definite && m_totalFrames < claimed)
            m_warning = "\"" + m_path + "\" holds less audio than its header says (" +
                        seconds(claimed) + " s claimed, " + seconds(m_totalFrames) +
                        " s can be decoded); playing what is there";
        // The average over the audio: the tags and headers before it (a
        // cover picture, say) are no part of the stream's rate.
        const double length = double(m_totalFrames) / m_rate;
        const int64_t audioBytes = fileSize - audioStart(m_path, m_kind);
        // Held to what the notification carries: a few frames of audio
        // followed by megabytes of junk would claim any rate.
        m_bitrateKbps =
            int(std::lround(std::clamp(double(audioBytes) * 8 / length / 1000, 0.0, 32767.0)));
        return true;
    }

    std::string seconds(int64_t frames) const
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", double(frames) / m_rate);
        return text;
    }

    bool reachable(int64_t frame)
    {
        std::vector<float> one(static_cast<size_t>(m_fileChannels));
        return sf_seek(m_file, sf_count_t(frame), SEEK_SET) == frame &&
               sf_readf_float(m_file, one.data(), 1) == 1;
    }

    int64_t countFrames()
    {
        SF_INFO info{};
        if (!reopen(info))
            return 0;
        std::vector<float> block(size_t(4096) * size_t(m_fileChannels));
        int64_t total = 0;
        for (sf_count_t got; (got = sf_readf_float(m_file, block.data(), 4096)) > 0;)
            total += got;
        return total;
    }

    sf_count_t readFloating(int16_t* out, long frames)
    {
        m_floats.resize(size_t(frames) * size_t(m_fileChannels));
        const sf_count_t got = sf_readf_float(m_file, m_floats.data(), frames);
        if (m_weights.empty()) {
            for (size_t i = 0; got > 0 && i < size_t(got) * size_t(m_channels); ++i)
                out[i] = toSample(m_floats[i]);
            return got;
        }
        for (sf_count_t f = 0; f < got; ++f) {
            const float* in = m_floats.data() + size_t(f) * size_t(m_fileChannels);
            float mixed[2] = {};
            for (int c = 0; c < m_fileChannels; ++c) {
                mixed[0] += in[c] * m_weights[size_t(c)][0];
                mixed[1] += in[c] * m_weights[size_t(c)][1];
            }
            out[2 * f] = toSample(mixed[0]);
            out[2 * f + 1] = toSample(mixed[1]);
        }
        return got;
    }

    const Kind m_kind;
    const KindTraits m_traits;
    std::string m_path;
    std::unique_ptr<FlacView> m_flac; // what libsndfile reads of a FLAC file
    SNDFILE* m_file = nullptr;
    int m_fileChannels = 0;
    bool m_floating = false;
    bool m_atEnd = false;
    std::vector<std::array<float, 2>> m_weights; // per file channel, when folded into stereo
    std::vector<float> m_floats;
};

} // namespace

std::unique_ptr<Source> openSource(const std::string& path, SourceError& error)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0) {
        error = makeError(MP3DEC_ERR_OPEN_FAILED, path, std::strerror(errno));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = makeError(MP3DEC_ERR_OPEN_FAILED, path, "not a regular file");
        return nullptr;
    }
    if (st.st_size == 0) {
        error = makeError(MP3DEC_ERR_DECODE, path, "the file is empty");
        return nullptr;
    }
    const Kind kind = sniffKind(path);
    if (kind == Kind::OtherOgg) {
        error =
            makeError(MP3DEC_ERR_DECODE, path, "an Ogg stream of a kind other than Vorbis or Opus");
        return nullptr;
    }
    if (kind != Kind::Mpeg) {
        auto source = std::make_unique<SndfileSource>(kind);
        return source->open(path, st.st_size, error) ? std::move(source) : nullptr;
    }
    auto mp3 = std::make_unique<Mp3Source>();
    return mp3->open(path, st.st_size, error) ? std::move(mp3) : nullptr;
}

} // namespace mp3dec
