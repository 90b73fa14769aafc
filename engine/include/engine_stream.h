// The engine's stream interface. Controls save themselves into and load themselves from any
// EngineStream, so a drawing object's data can go to a report-file container stream or to memory
// through the same calls.
#pragma once

#include <cstdint>

#include "automation_values.h"

namespace kp {

// Seek origins shared by every engine stream.
inline constexpr int32_t kSeekSet = 0;
inline constexpr int32_t kSeekCur = 1;
inline constexpr int32_t kSeekEnd = 2;

// Operation order: QueryInterface, AddRef, Release, Read, Write, Seek, SetSize, CopyTo. Every out
// pointer may be null when the caller does not want the value.
class EngineStream : public plat::Unknown {
  public:
    virtual int32_t Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    virtual int32_t Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
    virtual int32_t Seek(int32_t offset, int32_t origin, uint32_t* newPosition) = 0;
    virtual int32_t SetSize(uint32_t size) = 0;
    virtual int32_t CopyTo(EngineStream* destination, uint32_t count, uint32_t* written) = 0;

  protected:
    ~EngineStream() = default;
};

}  // namespace kp
