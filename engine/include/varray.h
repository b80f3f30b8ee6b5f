// VArray and VPtrArray: growable arrays whose buffer comes from the memory manager and grows
// by a fixed step per array (16 unless the owner says otherwise), never by doubling.
// Invariant: 0 <= size <= maxSize, and the buffer is null exactly when maxSize is 0; slots past
// size hold no defined value. Neither owns what a stored pointer points to. Out of memory is
// reported on the debug output ("<!> ...") and leaves the array unchanged. Not locked.
#pragma once

#include "include/vlog.h"
#include "include/vmemory.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// T is the element type, ARG_T the type elements are passed in (T itself or a reference).
// Elements are copied as plain bytes, so T must be trivially copyable.
template <class T, class ARG_T = const T&> class VArray {
    static_assert(std::is_trivially_copyable_v<T>, "VArray moves its elements as plain bytes");

public:
    VArray() = default;
    // Step 0 means 16. Allocates initialCapacity slots (size stays 0).
    VArray(int32_t initialCapacity, int32_t growBy);
    virtual ~VArray() { RemoveAll(true); }
    VArray(const VArray&) = delete;
    VArray& operator=(const VArray&) = delete;

    int32_t GetSize() const { return size_; }
    int32_t GetMaxSize() const { return maxSize_; }
    int32_t GetGrowBy() const { return growBy_; }
    T* GetData() { return data_; }
    const T* GetData() const { return data_; }

    T& operator[](int32_t index) { return data_[index]; } // index not checked
    const T& operator[](int32_t index) const { return data_[index]; }
    T& ElementAt(int32_t index) { return data_[index]; }

    // Appends element, first growing by the step when full. Returns the new element's index,
    // or -1 when the growth failed (nothing stored; already reported by Allocate).
    int32_t Add(ARG_T element);
    // A non-zero growBy replaces the step first. newSize 0 frees the buffer; a size within
    // the capacity keeps the buffer; a larger one reallocates to exactly newSize (the new
    // tail undefined). Returns true on success, false (reported) for a negative size or when
    // memory ran out (array unchanged but for the step).
    bool SetSize(int32_t newSize, int32_t growBy = 0);
    // Adds count slots of capacity (size unchanged). Returns true on success (count 0 does
    // nothing), false (reported) for a negative count, when memory ran out or when the
    // capacity would not fit (array unchanged).
    bool Allocate(int32_t count);
    // Removes count elements from index on; later elements move down. Capacity is kept;
    // neither argument is checked.
    void RemoveAt(int32_t index, int32_t count = 1);
    // Empties the array, freeing the buffer when freeMemory is true.
    void RemoveAll(bool freeMemory = true);

private:
    // A buffer of count elements from the memory manager; null when memory ran out or the
    // byte size does not fit the allocator's 32-bit sizes.
    static T* AllocateBuffer(int64_t count);
    // Moves the elements in use into buffer (of capacity elements) and frees the old one.
    void Adopt(T* buffer, int32_t capacity);

    T* data_ = nullptr;
    int32_t size_ = 0;
    int32_t maxSize_ = 0;
    int32_t growBy_ = 16;
};

template <class T> class VPtrArray;

// A typed front over a VArray of untyped pointers; every operation forwards to it.
template <class T> class VPtrArray<T*> {
public:
    // A writable slot: reads as T*, takes a T* on assignment.
    class Slot {
    public:
        operator T*() const { return static_cast<T*>(*slot_); }
        T* operator->() const { return static_cast<T*>(*slot_); }
        Slot& operator=(T* p) {
            *slot_ = p;
            return *this;
        }
        Slot& operator=(const Slot& other) { return *this = static_cast<T*>(other); }

    private:
        friend class VPtrArray;
        explicit Slot(void** slot) : slot_(slot) {}
        void** slot_;
    };

    VPtrArray() = default;
    VPtrArray(int32_t initialCapacity, int32_t growBy) : array_(initialCapacity, growBy) {}
    virtual ~VPtrArray() = default;

    int32_t GetSize() const { return array_.GetSize(); }
    T* operator[](int32_t index) const { return static_cast<T*>(array_[index]); }
    Slot operator[](int32_t index) { return Slot(&array_[index]); }
    Slot ElementAt(int32_t index) { return Slot(&array_.ElementAt(index)); }
    int32_t Add(T* element) { return array_.Add(element); } // as VArray::Add
    bool SetSize(int32_t newSize, int32_t growBy = 0) { return array_.SetSize(newSize, growBy); }
    bool Allocate(int32_t count) { return array_.Allocate(count); }
    void RemoveAt(int32_t index, int32_t count = 1) { array_.RemoveAt(index, count); }
    void RemoveAll(bool freeMemory = true) { array_.RemoveAll(freeMemory); }

private:
    VArray<void*, void*> array_;
};

template <class T, class ARG_T>
VArray<T, ARG_T>::VArray(int32_t initialCapacity, int32_t growBy) : growBy_(growBy ? growBy : 16) {
    Allocate(initialCapacity);
}

template <class T, class ARG_T> T* VArray<T, ARG_T>::AllocateBuffer(int64_t count) {
    if (count <= 0 || count > INT32_MAX || uint64_t(count) * sizeof(T) > UINT32_MAX) return nullptr;
    return static_cast<T*>(VMemAlloc(uint32_t(uint64_t(count) * sizeof(T))));
}

template <class T, class ARG_T> void VArray<T, ARG_T>::Adopt(T* buffer, int32_t capacity) {
    if (size_) std::memcpy(static_cast<void*>(buffer), data_, size_t(size_) * sizeof(T));
    VMemFree(data_);
    data_ = buffer;
    maxSize_ = capacity;
}

template <class T, class ARG_T> bool VArray<T, ARG_T>::Allocate(int32_t count) {
    if (count == 0) return true;
    // A negative count would shrink the buffer below the elements copied into it.
    if (count < 0) {
        VDebugPrint(true, "VArray::Allocate, Invalid count [%d]!", count);
        return false;
    }
    const int64_t capacity = int64_t(maxSize_) + count;
    T* buffer = AllocateBuffer(capacity);
    if (!buffer) {
        VDebugPrint(true, "VArray::Allocate, Not enough memory!");
        return false;
    }
    Adopt(buffer, int32_t(capacity));
    return true;
}

template <class T, class ARG_T> bool VArray<T, ARG_T>::SetSize(int32_t newSize, int32_t growBy) {
    if (growBy) growBy_ = growBy;
    // A negative size would have Add write before the buffer.
    if (newSize < 0) {
        VDebugPrint(true, "VArray::SetSize, Invalid size [%d]!", newSize);
        return false;
    }
    if (newSize == 0) {
        RemoveAll(true);
        return true;
    }
    if (newSize <= maxSize_) {
        size_ = newSize;
        return true;
    }
    T* buffer = AllocateBuffer(newSize);
    if (!buffer) {
        VDebugPrint(true, "VArray::SetSize, Not enough memory!");
        return false;
    }
    Adopt(buffer, newSize); // copies min(size, newSize) = size elements
    size_ = newSize;
    return true;
}

template <class T, class ARG_T> int32_t VArray<T, ARG_T>::Add(ARG_T element) {
    const T copy = element; // element may live in the buffer about to be replaced
    if (size_ >= maxSize_ && !Allocate(growBy_)) return -1;
    data_[size_] = copy;
    return size_++;
}

template <class T, class ARG_T> void VArray<T, ARG_T>::RemoveAt(int32_t index, int32_t count) {
    const int32_t after = size_ - (index + count);
    if (after > 0)
        std::memmove(static_cast<void*>(data_ + index), data_ + index + count,
                     size_t(after) * sizeof(T));
    size_ -= count;
}

template <class T, class ARG_T> void VArray<T, ARG_T>::RemoveAll(bool freeMemory) {
    if (freeMemory) {
        VMemFree(data_);
        data_ = nullptr;
        maxSize_ = 0;
    }
    size_ = 0;
}
