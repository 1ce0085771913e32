#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// A table of the words that stand for the values of an enum in files,
// settings and command lines: one word a value, each spelled once. The
// rooms that own a word keep its table and their to-word and from-word
// functions over it.

namespace lumbra {

template <class Value>
struct WordOf {
    Value m_Value;
    const char* m_pWord;
};

// The word of value; "" for a value the table does not hold.
template <class Value, std::size_t N>
constexpr const char* WordIn(const WordOf<Value> (&table)[N], Value value) {
    for (const WordOf<Value>& entry : table) {
        if (entry.m_Value == value) {
            return entry.m_pWord;
        }
    }
    return "";
}

// The value of word, exactly as spelled; nullopt for any other word.
template <class Value, std::size_t N>
constexpr std::optional<Value> ValueIn(const WordOf<Value> (&table)[N], std::string_view word) {
    for (const WordOf<Value>& entry : table) {
        if (word == entry.m_pWord) {
            return entry.m_Value;
        }
    }
    return std::nullopt;
}

}  // namespace lumbra
