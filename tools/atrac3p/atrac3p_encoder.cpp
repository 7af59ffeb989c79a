/*
 * Turns interleaved 16-bit PCM into ATRAC3+ block plans and WAVE files. atrac3p_encode_blocks
 * scales each channel to full scale 1.0 and splits it into 16 subband signals with
 * atrac3p_analysis. For each block it transforms 256 samples of every subband with
 * atrac3p_forward_mdct, moving on 128 samples per block, which gives 16 × 128 coefficients per
 * channel. quantise_channel codes each quantisation unit at one word length, with a scale index
 * taken from the unit's peak. A floor below which units stay silent is doubled until
 * make_atrac3p_block_from accepts the block. The MDCT basis is built once, on first use.
 */
#include "tools/atrac3p/atrac3p_encoder.h"

#include <algorithm>
#include <cmath>

#include "atrac3p/atrac3p_data_tables.h"
#include "atrac3p/code_tables.h"
#include "atrac3p/dequantise.h"

namespace at3dec {

namespace {

const double kPi = 3.14159265358979323846;
constexpr int kFilterDelay = 383;  // samples from analysis input to synthesis output
constexpr int kMaxQuant = 31;      // largest magnitude of the word-length-7 code table


struct MdctTables {
    std::vector<double> window;  // 256
    std::vector<double> basis;   // 128 x 256, window and scaling included
    MdctTables() : window(256), basis(128 * 256) {
        for (int m = 0; m < 256; ++m) window[m] = std::sin((m + 0.5) * kPi / 256);
        for (int k = 0; k < 128; ++k)
            for (int m = 0; m < 256; ++m)
                basis[k * 256 + m] = window[m] * std::cos(kPi / 128 * (m + 0.5 + 64) * (k + 0.5)) / 64.0;
    }
};

// Built on the first call; C++ initialises a function-local static exactly once, even when calls
// run at the same time.
const MdctTables& mdct_tables() {
    static const MdctTables tables;
    return tables;
}

// Quantises one channel's spectrum; units whose peak is below `threshold` stay silent.
void quantise_channel(const float* spectrum, double threshold, int word_length, ChannelPlan& plan) {
    // step_table is indexed by word length, which the caller has checked to be 1..7. Each unit's
    // step is its scale factor times this step.
    const double step = step_table[word_length];
    // Every unit is cleared first, so a unit that stays silent leaves its word length, scale
    // index, table index and coefficients all at 0.
    for (int q = 0; q < QUANT_UNIT_COUNT; ++q) {
        double peak = 0;
        for (int k = unit_start[q]; k < unit_start[q + 1]; ++k) peak = std::max(peak, double(std::fabs(spectrum[k])));
        plan.word_length[q] = 0;
        plan.scale_index[q] = 0;
        plan.table_index[q] = 0;
        for (int k = unit_start[q]; k < unit_start[q + 1]; ++k) plan.quant_coeffs[k] = 0;
        if (peak <= threshold || peak == 0) continue;
        int sf = 0;
        while (sf < 63 && peak / (scale_table[sf] * step) > kMaxQuant + 0.5) ++sf;
        const double unit_step = scale_table[sf] * step;
        plan.word_length[q] = word_length;
        plan.scale_index[q] = sf;
        for (int k = unit_start[q]; k < unit_start[q + 1]; ++k) {
            const long v = std::lround(spectrum[k] / unit_step);
            // At scale index 63 the peak can still exceed 31.5 steps; the clamp keeps such values
            // within ±31.
            plan.quant_coeffs[k] = static_cast<int16_t>(std::clamp<long>(v, -kMaxQuant, kMaxQuant));
        }
    }
}

}  // namespace

std::vector<std::vector<float>> atrac3p_analysis(const std::vector<float>& signal, int steps) {
    static const std::vector<double> p = filter_bank_prototype();
    // cos(pi/16 (b + 1/2)(407.5 - n)) changes sign every 32 taps, so the 384 taps fold onto 32.
    static const std::vector<double> fold_basis = [] {
        std::vector<double> basis(16 * 32);
        for (int b = 0; b < 16; ++b)
            for (int r = 0; r < 32; ++r) basis[b * 32 + r] = std::cos(kPi / 16 * (b + 0.5) * (407.5 - r));
        return basis;
    }();
    const double gain = 65536.0;
    const long length = static_cast<long>(signal.size());
    std::vector<std::vector<float>> bands(16, std::vector<float>(static_cast<std::size_t>(steps)));
    for (int i = 0; i < steps; ++i) {
        double folded[32] = {};
        for (int n = 0; n < 384; ++n) {
            // Step i reads input samples 16i + 383 down to 16i, so the analysis runs 383 samples
            // ahead to cancel the filter bank's delay. Indices before 0 or past the end count as
            // zero, which zero-pads the last block.
            const long t = 16L * i - n + kFilterDelay;
            if (t < 0 || t >= length) continue;
            const double u = p[n] * signal[static_cast<std::size_t>(t)];
            // Taps in odd 32-tap stretches are negated to follow the cosine's sign change.
            // folded[r] thus collects taps r, r + 32, r + 64, ... with alternating signs, and 32
            // cosines per band replace 384.
            folded[n % 32] += ((n / 32) % 2 ? -u : u);
        }
        for (int b = 0; b < 16; ++b) {
            double sum = 0;
            for (int r = 0; r < 32; ++r) sum += folded[r] * fold_basis[b * 32 + r];
            bands[b][i] = static_cast<float>(gain * sum);
        }
    }
    return bands;
}

// A direct sum of 256 products per coefficient, 32768 multiplications per call.
void atrac3p_forward_mdct(const float* samples, float* coefficients) {
    const MdctTables& tables = mdct_tables();
    for (int k = 0; k < 128; ++k) {
        double sum = 0;
        const double* basis = &tables.basis[k * 256];
        for (int m = 0; m < 256; ++m) sum += basis[m] * samples[m];
        coefficients[k] = static_cast<float>(sum);
    }
}

std::vector<Atrac3pBlockPlan> atrac3p_encode_blocks(const Atrac3pEncoderSettings& settings,
                                                    const std::vector<int16_t>& interleaved, std::string* error) {
    const int channels = settings.channels;
    // Only the channel count, block size and word length are checked here; the sample rate is
    // passed on as given.
    if (channels < 1 || channels > 2 || settings.block_align < 16 || settings.word_length < 1 ||
        settings.word_length > 7) {
        if (error) *error = "unusable encoder settings";
        return {};
    }
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    // The block count rounds up: 2049 frames give 2 blocks, the second mostly zeros. No input
    // gives no blocks and an empty result with no error.
    const int blocks = static_cast<int>((frames + 2047) / 2048);
    // Block n transforms subband samples 128n .. 128n + 255, so the last block needs 128 samples
    // past blocks · 128. With 2 blocks this is 384 steps, and the last block reads 128..383.
    const int steps = blocks * 128 + 128;  // the last block's transform reaches one block ahead

    std::vector<std::vector<std::vector<float>>> subbands;
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<float> signal(frames);
        for (std::size_t i = 0; i < frames; ++i)
            signal[i] = interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] / 32768.0f;
        subbands.push_back(atrac3p_analysis(signal, steps));
    }

    std::vector<Atrac3pBlockPlan> plans;
    std::vector<float> spectrum(2 * SPECTRUM_SIZE);
    for (int n = 0; n < blocks; ++n) {
        double block_peak = 0;
        for (int ch = 0; ch < channels; ++ch)
            for (int b = 0; b < 16; ++b) {
                float* coeffs = &spectrum[ch * SPECTRUM_SIZE + b * 128];
                atrac3p_forward_mdct(&subbands[ch][b][static_cast<std::size_t>(n) * 128], coeffs);
                if (b & 1) std::reverse(coeffs, coeffs + 128);  // the decoder reverses odd subbands
                // The peak spans every channel and subband, so both channels share one threshold.
                for (int k = 0; k < 128; ++k) block_peak = std::max(block_peak, double(std::fabs(coeffs[k])));
            }

        // Start with everything within about 84 dB of the block's peak and
        // raise the floor until the block fits.
        double threshold = block_peak * std::ldexp(1.0, -14);
        // Each pass quantises the block again from scratch at the current threshold and tries to
        // write it.
        for (;;) {
            Atrac3pBlockPlan block;
            UnitPlan unit;
            unit.channels = channels;
            unit.full_table_range = 1;
            for (int ch = 0; ch < channels; ++ch)
                quantise_channel(&spectrum[ch * SPECTRUM_SIZE], threshold, settings.word_length, unit.channel[ch]);
            // Both channels code the same units, so channel 1 never falls back
            // to reusing channel 0's coefficients.
            int last = -1;
            for (int q = 0; q < QUANT_UNIT_COUNT; ++q)
                for (int ch = 0; ch < channels; ++ch)
                    if (unit.channel[ch].word_length[q]) last = q;
            if (channels == 2)
                for (int q = 0; q <= last; ++q)
                    for (int ch = 0; ch < 2; ++ch)
                        if (!unit.channel[ch].word_length[q]) {
                            // A unit coded in only one channel gets the same word length in the
                            // other, with scale index 0 and the zero coefficients left by
                            // quantise_channel.
                            unit.channel[ch].word_length[q] = settings.word_length;
                            unit.channel[ch].scale_index[q] = 0;
                        }
            const int count = last + 1;
            // The unit count is one past the highest coded unit, at least 1, and 29..31 become 32:
            // last = 28 gives 29, which is coded as 32.
            unit.quant_unit_count = count < 1 ? 1 : (count >= 29 ? 32 : count);
            block.units.push_back(unit);
            std::string message;
            // A trial write. The bytes are discarded and the plan is written again when the file
            // is made; on failure the reason is in message.
            if (!make_atrac3p_block_from(block, settings.block_align, &message).empty()) {
                plans.push_back(std::move(block));
                break;
            }
            // Starting at peak · 2^-14, fourteen doublings reach the peak, at which point every
            // unit is silent. If that still does not fit, one more pass above the peak fails and
            // the block is reported. A silent block has threshold 0 and stops after its first
            // failed try.
            if (block_peak == 0 || threshold > block_peak) {
                if (error) *error = "block " + std::to_string(n) + " cannot be coded: " + message;
                return {};
            }
            // Each doubling raises the floor by about 6 dB.
            threshold *= 2.0;
        }
    }
    return plans;
}

std::vector<uint8_t> atrac3p_encode_wave(const Atrac3pEncoderSettings& settings,
                                         const std::vector<int16_t>& interleaved, std::string* error) {
    const std::vector<Atrac3pBlockPlan> plans = atrac3p_encode_blocks(settings, interleaved, error);
    // Empty input gives no plans and a file with no blocks. Empty plans for non-empty input mean
    // failure, and the message is already in *error.
    if (plans.empty() && !interleaved.empty()) return {};
    return make_atrac3p_file(settings.channels, settings.block_align, plans, settings.sample_rate, error);
}

// Each of the 12 × 16 stored values fills p[32t + j] and its mirror p[383 − 32t − j], which falls
// in the second half of a 32-tap stretch: t = 11, j = 15 fills p[367] and p[16]. Together the
// writes cover each of the 384 taps once. Odd t keep the stored sign and even t flip it.
std::vector<double> filter_bank_prototype() {
    std::vector<double> p(384);
    for (int t = 0; t < 12; ++t)
        for (int j = 0; j < 16; ++j) {
            const double value = (t % 2 == 1 ? 1.0 : -1.0) * filter_bank_window_w0[t][j];
            p[32 * t + j] = value;
            p[383 - (32 * t + j)] = value;
        }
    return p;
}

}  // namespace at3dec
