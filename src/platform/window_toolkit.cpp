#include "platform/window_toolkit.h"

#include <array>
#include <utility>

namespace platform {

std::optional<WindowEdge> window_edge(const std::string& name) {
    static constexpr std::array<std::pair<const char*, WindowEdge>, 8> names{{
        {"n", WindowEdge::North},
        {"s", WindowEdge::South},
        {"e", WindowEdge::East},
        {"w", WindowEdge::West},
        {"ne", WindowEdge::NorthEast},
        {"nw", WindowEdge::NorthWest},
        {"se", WindowEdge::SouthEast},
        {"sw", WindowEdge::SouthWest},
    }};
    for (const auto& [text, edge] : names)
        if (name == text) return edge;
    return std::nullopt;
}

}  // namespace platform
