/*
 * Turns a chunk type into its table name, and tells types of deep-colour files alone apart, both
 * through FindChunkType.
 */
#include "flic/chunk_types.h"

namespace quelmo {

std::string ChunkTypeName(std::uint16_t type) {
  if (const ChunkTypeRow* row = FindChunkType(type)) return std::string(row->name);
  return "TYPE_" + std::to_string(type);
}

bool IsDeepColourChunk(std::uint16_t type) {
  const ChunkTypeRow* row = FindChunkType(type);
  return row != nullptr && (row->forms & (kFormFli | kFormFlc)) == 0;
}

}  // namespace quelmo
