#pragma once
// Test failures print a RoomFailure by its description (GoogleTest finds PrintTo by
// argument-dependent lookup).
#include <ostream>

#include "app/RoomResult.h"

namespace quelvo::app {

inline void PrintTo(const RoomFailure& failure, std::ostream* os) {
  *os << '{' << FailureKindName(failure.kind) << ", " << failure.code << ", \"" << failure.text << "\"}";
}

}  // namespace quelvo::app
