#pragma once

#include <utility>

namespace tollimerra {

// An open file descriptor with one owner, closed when the owner goes away.
// The platform's files and locks hold their descriptors in it, so that every
// way out of a function closes what it opened.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(other.release()) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      descriptor_ = other.release();
    }
    return *this;
  }
  ~OwnedDescriptor() { close(); }

  [[nodiscard]] int get() const { return descriptor_; }
  // Whether a descriptor is held; -1 (a failed open) is none.
  [[nodiscard]] bool is_open() const { return descriptor_ >= 0; }
  // Hands the descriptor to a caller who closes it from now on.
  [[nodiscard]] int release() { return std::exchange(descriptor_, -1); }

 private:
  void close();

  int descriptor_ = -1;
};

}  // namespace tollimerra
