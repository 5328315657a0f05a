#include "equalizer.h"

#include <algorithm>
#include <cmath>

namespace mp3dec {

namespace {

// The filter's length, and the FFT size it runs at: each block of input is
// kFftSize - kTaps + 1 frames. 512 taps resolve an eighth of a band at any
// sample rate (the bands are fractions of it), which keeps a band's lift off
// the centres of its neighbours.
constexpr size_t kTaps = 512;
constexpr size_t kFftSize = 2048;
constexpr long kBlockFrames = long(kFftSize - kTaps + 1);
// The frequency grid the filter is designed on.
constexpr size_t kDesignGrid = 8192;

bool isFlat(const float (&gains)[32])
{
    return std::all_of(gains, gains + 32, [](float g) { return g == 1.0f; });
}

// The natural log of the gain at `u` sub-bands above DC (0..32): each band's
// own gain at its centre, a straight line in dB from one centre to the next,
// and the outer bands' gains out to DC and Nyquist.
double logGainAt(const double (&logGains)[32], double u)
{
    const double x = std::clamp(u - 0.5, 0.0, 31.0);
    const int band = std::min(int(x), 30);
    const double t = x - band;
    return (1 - t) * logGains[band] + t * logGains[band + 1];
}

} // namespace

template <typename T> Fft<T>::Fft(size_t size) : m_size(size), m_reversed(size), m_twiddle(size / 2)
{
    int bits = 0;
    while ((size_t(1) << bits) < size)
        ++bits;
    for (size_t i = 0; i < size; ++i) {
        uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= uint32_t((i >> b) & 1) << (bits - 1 - b);
        m_reversed[i] = r;
    }
    for (size_t i = 0; i < size / 2; ++i)
        m_twiddle[i] = std::polar(T(1), T(-2 * M_PI * double(i) / double(size)));
}

template <typename T> void Fft<T>::run(std::complex<T>* data, bool inverse) const
{
    for (size_t i = 0; i < m_size; ++i) {
        if (i < m_reversed[i])
            std::swap(data[i], data[m_reversed[i]]);
    }
    for (size_t half = 1; half < m_size; half *= 2) {
        const size_t step = m_size / (2 * half);
        for (size_t start = 0; start < m_size; start += 2 * half) {
            for (size_t k = 0; k < half; ++k) {
                const std::complex<T> w =
                    inverse ? std::conj(m_twiddle[k * step]) : m_twiddle[k * step];
                const std::complex<T> odd = w * data[start + k + half];
                data[start + k + half] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

template class Fft<float>;
template class Fft<double>;

std::vector<double> BandEqualizer::design(const float (&gains)[32], size_t taps)
{
    // Minimum phase by way of the cepstrum: the log magnitude, folded onto
    // positive quefrencies, turned back into a spectrum.
    double logGains[32];
    for (int band = 0; band < 32; ++band)
        logGains[band] = std::log(std::max(double(gains[band]), 1e-6));
    const Fft<double> fft(kDesignGrid);
    std::vector<std::complex<double>> c(kDesignGrid);
    for (size_t k = 0; k <= kDesignGrid / 2; ++k) {
        c[k] = logGainAt(logGains, 64.0 * double(k) / kDesignGrid);
        if (k > 0 && k < kDesignGrid / 2)
            c[kDesignGrid - k] = c[k];
    }
    fft.inverse(c.data());
    for (size_t n = 0; n < kDesignGrid; ++n) {
        const double fold = n == 0 || n == kDesignGrid / 2 ? 1 : n < kDesignGrid / 2 ? 2 : 0;
        c[n] = c[n].real() * fold / double(kDesignGrid);
    }
    fft.forward(c.data());
    for (auto& v : c)
        v = std::exp(v);
    fft.inverse(c.data());
    std::vector<double> h(taps);
    // The response has died away well before the end; a soft end keeps the
    // cut-off from rippling the response.
    const size_t fadeFrom = taps * 3 / 4;
    for (size_t n = 0; n < taps; ++n) {
        const double fade =
            n < fadeFrom
                ? 1
                : 0.5 + 0.5 * std::cos(M_PI * double(n - fadeFrom) / double(taps - fadeFrom));
        h[n] = c[n].real() / double(kDesignGrid) * fade;
    }
    return h;
}

void BandEqualizer::configure(int /*rate*/, int channels, const float (&gains)[2][32])
{
    // A change while playing keeps what the old filter still owes the
    // output, so the sound goes on without a click.
    const bool keepTails = channels == m_channels && !m_tails.empty();
    m_channels = channels;
    m_spectra.clear();
    if (channels <= 0 || (isFlat(gains[0]) && isFlat(gains[1]))) {
        m_tails.clear();
        return; // a flat equaliser costs nothing
    }
    if (m_fft.size() != kFftSize)
        m_fft = Fft<float>(kFftSize);
    for (const auto& set : gains) {
        const std::vector<double> h = design(set, kTaps);
        std::vector<std::complex<float>> spectrum(kFftSize);
        // Scaled here for the unscaled inverse transform.
        for (size_t n = 0; n < kTaps; ++n)
            spectrum[n] = float(h[n] / kFftSize);
        m_fft.forward(spectrum.data());
        m_spectra.push_back(std::move(spectrum));
    }
    if (!keepTails)
        m_tails.assign(size_t(channels), std::vector<float>(kTaps - 1, 0.0f));
    m_work.resize(kFftSize);
    m_newTail.resize(kTaps - 1);
}

void BandEqualizer::reset()
{
    for (auto& tail : m_tails)
        std::fill(tail.begin(), tail.end(), 0.0f);
}

void BandEqualizer::process(float* samples, long frames)
{
    if (!active())
        return;
    for (long done = 0; done < frames; done += kBlockFrames) {
        const long count = std::min(kBlockFrames, frames - done);
        // Two channels at a time, one as the real and one as the imaginary
        // part of a single transform.
        for (int first = 0; first < m_channels; first += 2)
            processBlock(samples + done * m_channels, count, first,
                         first + 1 < m_channels ? first + 1 : -1);
    }
}

void BandEqualizer::processBlock(float* samples, long frames, int first, int second)
{
    const size_t n = kFftSize;
    for (size_t i = 0; i < n; ++i) {
        const bool in = long(i) < frames;
        const float a = in ? samples[long(i) * m_channels + first] : 0.0f;
        const float b = in && second >= 0 ? samples[long(i) * m_channels + second] : 0.0f;
        m_work[i] = {a, b};
    }
    m_fft.forward(m_work.data());
    // With X the transform of a + ib, and Ha, Hb the two channels' filters:
    // Y[k] = (Ha + Hb)/2 X[k] + (Ha - Hb)/2 conj(X[-k]) is the transform of
    // (a filtered by Ha) + i (b filtered by Hb).
    const auto& ha = m_spectra[size_t(std::min(first, 1))];
    const auto& hb = m_spectra[size_t(std::min(std::max(second, 0), 1))];
    for (size_t k = 0; k <= n / 2; ++k) {
        const size_t j = (n - k) % n;
        const std::complex<float> xk = m_work[k], xj = m_work[j];
        m_work[k] = 0.5f * ((ha[k] + hb[k]) * xk + (ha[k] - hb[k]) * std::conj(xj));
        m_work[j] = 0.5f * ((ha[j] + hb[j]) * xj + (ha[j] - hb[j]) * std::conj(xk));
    }
    m_fft.inverse(m_work.data());
    for (int side = 0; side < 2; ++side) {
        const int channel = side == 0 ? first : second;
        if (channel < 0)
            break;
        std::vector<float>& tail = m_tails[size_t(channel)];
        const auto part = [&](size_t i) { return side == 0 ? m_work[i].real() : m_work[i].imag(); };
        for (long i = 0; i < frames; ++i)
            samples[i * m_channels + channel] =
                part(size_t(i)) + (size_t(i) < tail.size() ? tail[size_t(i)] : 0.0f);
        for (size_t m = 0; m < tail.size(); ++m) {
            const size_t at = size_t(frames) + m;
            m_newTail[m] = (at < n ? part(at) : 0.0f) + (at < tail.size() ? tail[at] : 0.0f);
        }
        tail.swap(m_newTail);
    }
}

void PcmProcessor::configure(int rate, int channels)
{
    m_rate = rate;
    m_channels = channels;
    m_eq = BandEqualizer(); // a new stream owes nothing to the last one
    rebuild();
}

void PcmProcessor::setEqualizer(const float (&gains)[2][32], bool decoderEqualises)
{
    std::copy(&gains[0][0], &gains[0][0] + 64, &m_eqGains[0][0]);
    m_decoderEqualises = decoderEqualises;
    rebuild();
}

void PcmProcessor::rebuild()
{
    if (!m_decoderEqualises && m_rate > 0 && m_channels > 0)
        m_eq.configure(m_rate, m_channels, m_eqGains);
    else
        m_eq = BandEqualizer();
}

void PcmProcessor::process(int16_t* samples, long frames)
{
    if (!m_eq.active())
        return; // bit-exact pass-through
    const size_t count = size_t(frames) * size_t(m_channels);
    m_work.resize(count);
    std::transform(samples, samples + count, m_work.begin(), [](int16_t s) { return float(s); });
    m_eq.process(m_work.data(), frames);
    std::transform(m_work.begin(), m_work.end(), samples, [](float v) {
        return int16_t(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
    });
}

} // namespace mp3dec
