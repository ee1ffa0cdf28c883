#pragma once

#include <cstdint>
#include <numeric>
#include <type_traits>
#include <vector>

namespace Vyr::Test {

/// The numbers from `first` to `last`.
template <typename T = uint32_t>
std::vector<T> Range(std::type_identity_t<T> first, std::type_identity_t<T> last)
{
    std::vector<T> numbers(last - first + 1);
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

} // namespace Vyr::Test
