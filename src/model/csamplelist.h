#pragma once

#include "model/csample.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace qm {

// The samples of a measurement, one per position. Each sample keeps its address for the life of the
// list (the store's points point into it), so samples are added, never moved or removed. A const
// list hands out only const samples: whoever reads the measurement cannot change a sample through
// it, only whoever holds the list itself (the measurement session and the loaders it runs).
class CSampleList {
public:
    CSampleList() = default;
    // count samples in their default state.
    explicit CSampleList(std::size_t count) {
        m_samples.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_samples.push_back(std::make_unique<CSample>());
    }
    CSampleList(CSampleList&&) = default;
    CSampleList& operator=(CSampleList&&) = default;
    CSampleList(const CSampleList&) = delete;
    CSampleList& operator=(const CSampleList&) = delete;

    // A list of new samples with the values of these (the points of a store keep pointing into
    // this one).
    CSampleList Copy() const {
        CSampleList copy;
        copy.m_samples.reserve(m_samples.size());
        for (const auto& sample : m_samples)
            copy.m_samples.push_back(std::make_unique<CSample>(*sample));
        return copy;
    }

    void push_back(std::unique_ptr<CSample> sample) { m_samples.push_back(std::move(sample)); }
    void reserve(std::size_t count) { m_samples.reserve(count); }

    std::size_t size() const { return m_samples.size(); }
    bool empty() const { return m_samples.empty(); }
    const CSample* operator[](std::size_t index) const { return m_samples[index].get(); }
    CSample* operator[](std::size_t index) { return m_samples[index].get(); }
    CSample* back() { return m_samples.back().get(); }
    // As operator[], throwing std::out_of_range for an index past the end.
    const CSample* at(std::size_t index) const { return m_samples.at(index).get(); }

    // Iteration yields sample pointers, const through a const list.
    template <class Inner, class Pointer> class Iterator {
    public:
        explicit Iterator(Inner it) : m_it(it) {}
        Pointer operator*() const { return m_it->get(); }
        Iterator& operator++() {
            ++m_it;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_it == other.m_it; }

    private:
        Inner m_it;
    };
    using iterator = Iterator<std::vector<std::unique_ptr<CSample>>::iterator, CSample*>;
    using const_iterator = Iterator<std::vector<std::unique_ptr<CSample>>::const_iterator, const CSample*>;
    iterator begin() { return iterator(m_samples.begin()); }
    iterator end() { return iterator(m_samples.end()); }
    const_iterator begin() const { return const_iterator(m_samples.begin()); }
    const_iterator end() const { return const_iterator(m_samples.end()); }

private:
    std::vector<std::unique_ptr<CSample>> m_samples;
};

} // namespace qm
