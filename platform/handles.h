// Small 32-bit handles for native objects that scripts only hold and pass
// back (streams, regex objects, find handles, library procedures, ...).
// A handle carries a slot index and a generation, so a stale or forged handle
// is refused instead of reaching a freed or foreign object.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

template <class T>
class HandleTable {
 public:
  // Stores obj and returns its handle (never 0, never negative as int32),
  // or 0 when the table is full.
  uint32_t Add(T* obj) {
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].obj) return Fill(i, obj);
    }
    if (slots_.size() >= kMaxSlots - 1) return 0;
    slots_.push_back({});
    return Fill(static_cast<uint32_t>(slots_.size() - 1), obj);
  }
  // The object for a handle, or nullptr when the handle is stale or forged.
  T* Get(uint32_t handle) const {
    std::lock_guard lock(mutex_);
    const Slot* s = Find(handle);
    return s ? s->obj : nullptr;
  }
  // Like Get, and runs hold(obj) under the table's lock: a Clear at the
  // same time either comes first (nullptr) or destroys after the hold.
  template <class F> T* GetHeld(uint32_t handle, F hold) const {
    std::lock_guard lock(mutex_);
    const Slot* s = Find(handle);
    if (!s) return nullptr;
    hold(s->obj);
    return s->obj;
  }
  // Removes the handle and returns its object for the caller to destroy.
  T* Remove(uint32_t handle) {
    std::lock_guard lock(mutex_);
    Slot* s = const_cast<Slot*>(Find(handle));
    if (!s) return nullptr;
    T* obj = s->obj;
    s->obj = nullptr;
    s->generation = (s->generation + 1) & kGenMask;
    if (!s->generation) s->generation = 1;
    return obj;
  }
  // Removes every handle, passing each object to destroy.
  template <class F> void Clear(F destroy) {
    std::vector<T*> objs;
    {
      std::lock_guard lock(mutex_);
      for (Slot& s : slots_) {
        if (s.obj) objs.push_back(s.obj);
        s.obj = nullptr;
        s.generation = (s.generation + 1) & kGenMask;
        if (!s.generation) s.generation = 1;
      }
    }
    for (T* o : objs) destroy(o);
  }

 private:
  static constexpr uint32_t kIndexBits = 16;
  static constexpr uint32_t kMaxSlots = 1u << kIndexBits;
  static constexpr uint32_t kGenMask = 0x7fff;
  struct Slot {
    T* obj = nullptr;
    uint32_t generation = 1;
  };
  uint32_t Fill(uint32_t i, T* obj) {
    slots_[i].obj = obj;
    return (slots_[i].generation << kIndexBits) | (i + 1);
  }
  const Slot* Find(uint32_t handle) const {
    uint32_t idx = (handle & (kMaxSlots - 1));
    if (!idx || idx > slots_.size()) return nullptr;
    const Slot& s = slots_[idx - 1];
    if (!s.obj || s.generation != (handle >> kIndexBits)) return nullptr;
    return &s;
  }
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
};
