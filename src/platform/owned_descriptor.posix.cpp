#include <unistd.h>

#include "platform/owned_descriptor.hpp"

namespace tollimerra {

void OwnedDescriptor::close() {
  // A failed close of a descriptor only read from loses nothing; writers
  // make their data durable before they let go.
  if (descriptor_ >= 0) static_cast<void>(::close(std::exchange(descriptor_, -1)));
}

}  // namespace tollimerra
