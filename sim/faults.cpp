/*
 * Puts random faults on replies about to be sent. Set stores the rates and seeds the generator,
 * Apply edits one reply's bytes and returns what its sender must still do, and Counts copies the
 * tally, which Set does not clear. One mutex guards all of this, so threads may share a layer.
 */
#include "sim/faults.h"

namespace darvsim {

void FaultLayer::Set(const Faults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
  std::uint32_t seed = faults.seed;
  if (seed == 0) seed = std::random_device{}();
  random_.seed(seed);
  active_ = faults.drop > 0 || faults.delay > 0 || faults.truncate > 0 || faults.duplicate > 0 || faults.corrupt > 0 ||
            faults.status > 0 || faults.close > 0;
}

FaultCounts FaultLayer::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

// Called with the mutex held. At 30 percent, remainders 0 to 29 hit; a rate of 0 takes no random
// number.
bool FaultLayer::Draw(int percent) { return percent > 0 && static_cast<int>(random_() % 100) < percent; }

FaultPlan FaultLayer::Apply(std::vector<std::uint8_t>& reply, bool query) {
  FaultPlan plan;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_) return plan;
  ++counts_.replies;
  if (Draw(faults_.drop)) {
    ++counts_.dropped;
    plan.drop = true;
    return plan;
  }
  if (Draw(faults_.status) && reply.size() > 1) {
    ++counts_.statuses;
    reply[1] = static_cast<std::uint8_t>(random_());
  }
  if (Draw(faults_.corrupt) && !reply.empty()) {
    ++counts_.corrupted;
    for (std::uint32_t n = 1 + random_() % 4; n > 0; --n) {
      reply[random_() % reply.size()] = static_cast<std::uint8_t>(random_());
    }
  }
  if (Draw(faults_.truncate) && !reply.empty()) {
    ++counts_.truncated;
    reply.resize(random_() % reply.size());
  }
  if (Draw(faults_.delay) && faults_.maxDelayMs > 0) {
    ++counts_.delayed;
    plan.delayMs = 1 + random_() % faults_.maxDelayMs;
  }
  // A close ends the plan here, so it is never combined with a duplicate.
  if (!query && Draw(faults_.close)) {
    ++counts_.closed;
    plan.close = true;
    plan.closeAfter = random_();
    return plan;
  }
  if (Draw(faults_.duplicate)) {
    ++counts_.duplicated;
    plan.duplicate = true;
  }
  return plan;
}

}  // namespace darvsim
