#pragma once
// Several rooms resolved at once: each room on a worker of its own (its requests stay in
// order, one after the other), at most `jobs` rooms at a time, and the results handed on
// in the order of the rooms, each as soon as it and every room before it are done.
#include <cstddef>
#include <functional>
#include <vector>

#include "app/RoomAddress.h"
#include "app/RoomResult.h"

namespace quelvo::cli {

inline constexpr int kDefaultJobs = 8;
inline constexpr int kMaxJobs = 32;

// resolve is called on the workers, concurrently; deliver on the calling thread, once per
// room, in the order of rooms (index 0 first). Returns when every room was delivered.
void ResolveInOrder(const std::vector<app::RoomRef>& rooms, int jobs,
                    const std::function<app::RoomResult(const app::RoomRef&)>& resolve,
                    const std::function<void(std::size_t index, const app::RoomResult&)>& deliver);

}  // namespace quelvo::cli
