// A 32-band equaliser of our own for streams whose decoder cannot equalise
// (WAV). It answers its bands as the MP3 decoder's sub-band equaliser does:
// band i covers i/32..(i+1)/32 of the Nyquist range, each band's centre is
// lifted or cut by exactly its own gain, and the response moves from one
// band's gain to the next between their centres. One minimum-phase FIR
// filter per channel, designed from the 32 gains and run by FFT
// overlap-add, so bands never pile up and the filter adds next to no delay.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace mp3dec {

// An in-place radix-2 complex FFT of one power-of-two size.
template <typename T> class Fft
{
public:
    explicit Fft(size_t size = 0);
    size_t size() const { return m_size; }
    void forward(std::complex<T>* data) const { run(data, false); }
    // Unscaled: the result is `size` times the signal.
    void inverse(std::complex<T>* data) const { run(data, true); }

private:
    void run(std::complex<T>* data, bool inverse) const;
    size_t m_size = 0;
    std::vector<uint32_t> m_reversed;
    std::vector<std::complex<T>> m_twiddle;
};

class BandEqualizer
{
public:
    // Gains are linear factors per [channel][band]; the right-hand set also
    // serves every channel after the second.
    void configure(int rate, int channels, const float (&gains)[2][32]);
    bool active() const { return !m_spectra.empty(); }
    void reset();
    // Filters interleaved float frames in place.
    void process(float* samples, long frames);

    // The impulse response for 32 band gains (linear factors), `taps` long.
    static std::vector<double> design(const float (&gains)[32], size_t taps);

private:
    void processBlock(float* samples, long frames, int first, int second);

    int m_channels = 0;
    Fft<float> m_fft;
    // The filter's spectrum for the left set and the right set.
    std::vector<std::vector<std::complex<float>>> m_spectra;
    std::vector<std::vector<float>> m_tails; // per channel: the overlap carried to the next block
    std::vector<std::complex<float>> m_work;
    std::vector<float> m_newTail;
};

// Applies the equaliser to interleaved 16-bit frames when the decoder does
// not; leaves the samples untouched when it is flat. (The volume is applied
// by the output, as the frames leave.)
class PcmProcessor
{
public:
    void configure(int rate, int channels);
    void setEqualizer(const float (&gains)[2][32], bool decoderEqualises);
    void reset() { m_eq.reset(); }
    void process(int16_t* samples, long frames);

private:
    void rebuild();

    int m_rate = 0;
    int m_channels = 0;
    float m_eqGains[2][32] = {};
    bool m_decoderEqualises = true;
    BandEqualizer m_eq;
    std::vector<float> m_work;
};

} // namespace mp3dec
