/*
 * Decodes a whole in-memory brotli stream into a string, taking output from the decoder's own
 * buffer.
 */
#include "core/brotli.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <stdexcept>

namespace qv {

std::string inflate_brotli(std::string_view packed) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t available_in = packed.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(packed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output space offered, the decoder holds its output until BrotliDecoderTakeOutput
    // fetches it.
    size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(state)) {
      // Zero asks for all that is ready; the call sets it to the size delivered.
      size_t chunk = 0;
      const uint8_t* produced = BrotliDecoderTakeOutput(state, &chunk);
      out.append(reinterpret_cast<const char*>(produced), chunk);
    }
  }
  BrotliDecoderDestroyInstance(state);
  // All input was given up front, so a truncated stream ends the loop wanting more input and
  // throws here too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) throw std::logic_error("a file built into the program is corrupt");
  return out;
}

}  // namespace qv
