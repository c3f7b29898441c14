// The object container of app::Json: members in insertion order in one vector.
//
// nlohmann's own ordered_map keeps `std::pair<const Key, T>`, so every growth of the vector
// and every erase copies each key and each value (a page record of 76 members is copied
// about seven times while it is parsed). Here the key is not const, so the vector moves its
// members, and the reader of config.json builds each object at its final size through
// append_unique(). Lookups stay linear: objects are small (a page has under a hundred
// members) and a vector of them is the most compact form in memory. A member's key is a
// JsonKey (one pointer to a text kept once for the process), so a member takes 24 bytes.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/json_key.hpp"

namespace app {

template <class Key, class T, class IgnoredLess = void, class IgnoredAllocator = void>
struct OrderedObject : std::vector<std::pair<JsonKey, T>> {
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<JsonKey, T>>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    OrderedObject() noexcept = default;
    template <class It>
    OrderedObject(It first, It last) : Container(first, last) {}
    OrderedObject(std::initializer_list<value_type> init) : Container(init) {}

    template <class K>
    iterator find(const K& key) {
        return std::find_if(this->begin(), this->end(),
                            [&](const value_type& m) { return m.first == key; });
    }
    template <class K>
    const_iterator find(const K& key) const {
        return std::find_if(this->begin(), this->end(),
                            [&](const value_type& m) { return m.first == key; });
    }

    template <class K>
    std::pair<iterator, bool> emplace(K&& key, T&& value) {
        auto it = find(key);
        if (it != this->end()) return {it, false};
        Container::emplace_back(std::forward<K>(key), std::move(value));
        return {std::prev(this->end()), true};
    }

    // Adds a member the caller knows is not there yet (the reader checks a whole object's
    // keys at once).
    void append_unique(JsonKey&& key, T&& value) {
        Container::emplace_back(std::move(key), std::move(value));
    }

    template <class K>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    template <class K>
    const T& operator[](const K& key) const {
        return at(key);
    }

    template <class K>
    T& at(const K& key) {
        auto it = find(key);
        if (it == this->end()) throw std::out_of_range("key not found");
        return it->second;
    }
    template <class K>
    const T& at(const K& key) const {
        auto it = find(key);
        if (it == this->end()) throw std::out_of_range("key not found");
        return it->second;
    }

    template <class K>
    size_type count(const K& key) const {
        return find(key) == this->end() ? 0 : 1;
    }

    template <class K, class = std::enable_if_t<!std::is_convertible_v<K, const_iterator>>>
    size_type erase(const K& key) {
        auto it = find(key);
        if (it == this->end()) return 0;
        Container::erase(it);
        return 1;
    }
    iterator erase(iterator pos) { return Container::erase(pos); }
    iterator erase(iterator first, iterator last) { return Container::erase(first, last); }
    iterator erase(const_iterator pos) { return Container::erase(pos); }

    std::pair<iterator, bool> insert(value_type&& value) {
        return emplace(std::move(value.first), std::move(value.second));
    }
    std::pair<iterator, bool> insert(const value_type& value) {
        auto it = find(value.first);
        if (it != this->end()) return {it, false};
        Container::push_back(value);
        return {std::prev(this->end()), true};
    }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
};

}  // namespace app
