#pragma once
// An ordered, unsorted list of byte strings: the image list is one.

#include <cstddef>
#include <string>
#include <vector>

class TStringList {
public:
    TStringList() = default;
    // A list of these entries, in this order.
    explicit TStringList(std::vector<std::string> items) : FItems(std::move(items)) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int index) const;
    void Add(std::string s) { FItems.push_back(std::move(s)); }
    void Delete(int index);
    // Deletes `count` entries from `index` on in one erase.
    void Delete(int index, int count);

private:
    std::vector<std::string> FItems;
};
