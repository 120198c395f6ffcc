// The engine's one growable sequence. Plain element types are copied as bytes and their new
// slots are left uninitialised; element types with constructors (records that own arrays of
// their own) keep every slot of the block constructed and are copied deeply.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
struct Array {
    uint32_t count = 0;
    uint32_t capacity = 0;
    T* data = nullptr;

    static constexpr bool kPlain = std::is_trivial_v<T>;

    Array() = default;
    Array(const Array& other) { copy(other); }
    Array(Array&& other) noexcept : count(other.count), capacity(other.capacity), data(other.data) {
        other.count = other.capacity = 0;
        other.data = nullptr;
    }
    Array& operator=(const Array& other) {
        if (this != &other) copy(other);
        return *this;
    }
    Array& operator=(Array&& other) noexcept {
        if (this != &other) {
            release();
            count = other.count;
            capacity = other.capacity;
            data = other.data;
            other.count = other.capacity = 0;
            other.data = nullptr;
        }
        return *this;
    }
    ~Array() { release(); }

    T* at(uint32_t i) { return data + i; }
    const T* at(uint32_t i) const { return data + i; }
    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

    void reserve(uint32_t n) {
        if (n <= capacity) return;
        uint32_t c = capacity ? capacity : 2;
        while (n >= c) {
            // Past 2^31 elements doubling would wrap; treat it as the allocation failure it is.
            if (c & 0x80000000u) std::abort();
            c *= 2;
        }
        reallocate(c);
    }

    void resize(uint32_t n) {
        if (n > capacity) reserve(n);
        count = n;
    }

    void push(const T& x) {
        if (count == capacity) {
            // x may live inside this array's block, which growing frees.
            T keep(x);
            uint32_t c = capacity ? capacity : 2;
            if (c & 0x80000000u) std::abort();
            reallocate(c * 2);
            placeCopy(count, keep);
        } else {
            placeCopy(count, x);
        }
        count++;
    }

    void clear() {
        if constexpr (kPlain) {
            if (count) std::memset(static_cast<void*>(data), 0, sizeof(T) * count);
        } else {
            for (uint32_t i = 0; i < count; i++) data[i] = T();
        }
        count = 0;
    }

    void release() {
        if (data) {
            destroyBlock(data, capacity);
        }
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    // Makes this array an independent copy of source. Any block this array held is given
    // back first, so a copy into a used array cannot leak.
    void copy(const Array& source) {
        release();
        if (!source.capacity) return;
        data = makeBlock(source.capacity);
        capacity = source.capacity;
        count = source.count;
        if constexpr (kPlain) {
            if (count) std::memcpy(static_cast<void*>(data), source.data, sizeof(T) * count);
        } else {
            for (uint32_t i = 0; i < count; i++) data[i] = source.data[i];
        }
    }

private:
    static T* makeBlock(uint32_t n) {
        if constexpr (kPlain) {
            void* p = std::malloc(sizeof(T) * size_t(n));
            if (!p) std::abort();
            return static_cast<T*>(p);
        } else {
            T* p = static_cast<T*>(::operator new(sizeof(T) * size_t(n), std::align_val_t(alignof(T))));
            for (uint32_t i = 0; i < n; i++) new (p + i) T();
            return p;
        }
    }
    static void destroyBlock(T* p, uint32_t n) {
        if constexpr (kPlain) {
            std::free(p);
        } else {
            for (uint32_t i = n; i-- > 0;) p[i].~T();
            ::operator delete(p, std::align_val_t(alignof(T)));
        }
    }
    void reallocate(uint32_t c) {
        T* block = makeBlock(c);
        if constexpr (kPlain) {
            if (count) std::memcpy(static_cast<void*>(block), data, sizeof(T) * count);
        } else {
            for (uint32_t i = 0; i < count; i++) block[i] = std::move(data[i]);
        }
        if (data) destroyBlock(data, capacity);
        data = block;
        capacity = c;
    }
    void placeCopy(uint32_t i, const T& x) {
        if constexpr (kPlain) {
            std::memcpy(static_cast<void*>(data + i), &x, sizeof(T));
        } else {
            data[i] = x;
        }
    }
};
