// A scratch folder per process for harnesses whose readers take files, emptied for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The folder, ending with the separator; created on first use and emptied on every call.
const std::string& FreshScratch();
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
// The toolkit's base library, initialised once (strings, conversions, XML).
void EnsureToolkit();

}  // namespace fuzz
