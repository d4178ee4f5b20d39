// Objects with constructors and destructors in engine memory, so that they appear in the
// allocation report like every other block the engine takes.
#pragma once

#include <new>
#include <utility>

#include "engine/core/alloc.h"

namespace temlo {

template <typename T, typename... Args>
T* NewTracked(Args&&... args) {
  void* p = TEMLO_ALLOC(sizeof(T));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void DeleteTracked(T* object) {
  if (!object) return;
  object->~T();
  TEMLO_FREE(object);
}

}  // namespace temlo
