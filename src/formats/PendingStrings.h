// PendingStrings: the strings a reader has read and not yet stored in its
// tree. In a large input (one whose string table outgrows the cache) most
// strings are new to the table and looking one up is a cache miss, so a
// reader stores them a few strings late: the table entry is fetched as soon
// as the string is read, and the look-up happens up to kCapacity strings
// later, when it has arrived. The texts are views into the input, which
// stays valid until the end of the read.
//
// A pending string must be stored before anything else can write its target
// or move it: before a collection gets an element (which may move the
// others, a pending target among them), before a repeated member name or key
// gives its member a new value, and at the end of the read.
#pragma once

#include "binding/BindingProperty.h"
#include "binding/Fnv1a.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qor {

class PendingStrings {
 public:
  static constexpr std::size_t kCapacity = 8;

  // Whether strings wait at all; off, each is stored as it is read.
  void defer(bool on) noexcept { defer_ = on; }

  // Stores `text` in `target`, now or a few strings later.
  void store(BindingProperty& target, std::string_view text) {
    if (!defer_) {
      target.setString(text);
      return;
    }
    // A text the table met recently is found without hashing or a miss.
    if (target.setStringIfRecent(text)) return;
    if (count_ == kCapacity) storeOldest();
    Pending& p = pending_[(first_ + count_) % kCapacity];
    p = Pending{&target, text, fnv1a32(text)};
    ++count_;
    target.prefetchString(p.hash);
  }

  // Stores every pending string, oldest first.
  void flush() {
    while (count_ != 0) storeOldest();
  }

  // Before `target` gets a new value: stores the pending strings when one of
  // them may be its own (it waits for `target`, or `target` holds a value).
  void flushBeforeWriting(const BindingProperty& target) {
    if (count_ != 0 && (!target.isEmpty() || holds(&target))) flush();
  }

 private:
  struct Pending {
    BindingProperty* target;
    std::string_view text;
    std::uint32_t hash;
  };

  bool holds(const BindingProperty* target) const noexcept {
    for (std::size_t i = 0; i < count_; ++i)
      if (pending_[(first_ + i) % kCapacity].target == target) return true;
    return false;
  }

  void storeOldest() {
    const Pending& p = pending_[first_];
    first_ = (first_ + 1) % kCapacity;
    --count_;
    p.target->setString(p.text, p.hash);
  }

  Pending pending_[kCapacity];
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool defer_ = false;
};

}  // namespace qor
