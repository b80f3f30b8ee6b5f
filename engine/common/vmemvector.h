// VMemVector: the memory manager's own growable array of plain values (page slots, page
// indices). Its storage lives in the system heap, never in the manager, which cannot allocate
// from itself. Not locked: the owner's lock guards it. Order is kept except by RemoveAtFast.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T> class VMemVector {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

public:
    VMemVector() = default;
    virtual ~VMemVector() { std::free(data_); }
    VMemVector(const VMemVector&) = delete;
    VMemVector& operator=(const VMemVector&) = delete;

    // Appends a copy of `value`. Returns false, leaving the vector unchanged, when the array
    // cannot grow. Growth: capacity 0 -> 24 -> 60 -> 114 -> ... ((capacity * 3 + 48) / 2).
    bool Append(const T& value) {
        if (count_ >= capacity_) {
            const uint32_t capacity = (capacity_ * 3 + 48) / 2;
            T* data = static_cast<T*>(std::malloc(sizeof(T) * capacity));
            if (!data) return false;
            if (count_) std::memcpy(data, data_, sizeof(T) * count_);
            std::free(data_);
            data_ = data;
            capacity_ = capacity;
        }
        data_[count_++] = value;
        return true;
    }

    T& operator[](uint32_t index) { return data_[index]; }
    const T& operator[](uint32_t index) const { return data_[index]; }
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }

    // Removes element `index` by moving the last element into its place: DOES NOT KEEP ORDER.
    void RemoveAtFast(uint32_t index) {
        if (index + 1 < count_) data_[index] = data_[count_ - 1];
        --count_;
    }

private:
    T* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
