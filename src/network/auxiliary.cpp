#include "galmor/network/detail/auxiliary.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "galmor/core/checks.hpp"
#include "galmor/core/constants.hpp"
#include "galmor/core/text.hpp"
#include "galmor/demand/leakage.hpp"
#include "galmor/network/detail/branch_air.hpp"

namespace galmor::detail {

namespace {

// The friction lining of a duct type's wall (Thorncale 2009, Table 5.1).
AirwayLining lining_of(DuctType type) {
    switch (type) {
        case DuctType::FlexibleFabric: return AirwayLining::DuctFabricCollapsible;
        case DuctType::FlexiblePVC: return AirwayLining::DuctFlexibleSpiral;
        case DuctType::RigidFiberglass: return AirwayLining::DuctFiberglass;
        case DuctType::RigidSteel:
        case DuctType::SpiralSteel: return AirwayLining::DuctSteelSpiral;
    }
    return AirwayLining::DuctFlexibleSpiral;
}

// Air entering the duct per unit of air leaving it at the face, for leak
// paths of resistance `leak` (see leak_resistance). Pressures relative to the
// face; piece k of the duct and of the heading carries the same air.
double entering_per_leaving(const std::vector<double>& duct_r, const std::vector<double>& heading_r,
                            double leak) {
    const int n = static_cast<int>(duct_r.size());
    double q = 1.0;       // the outlet piece
    double inside = 0.0;  // duct pressure at the joint
    double outside = 0.0; // heading pressure beside it
    for (int k = n - 1; k >= 1; --k) {
        inside += duct_r[k] * q * q;     // up the duct piece k+1
        outside -= heading_r[k] * q * q; // down the heading piece k+1, toward the mouth
        q += std::sqrt((inside - outside) / leak);  // the leak at joint k
    }
    return q;
}

std::string label(const AuxiliaryVentilation& a) { return "ventilador auxiliar '" + a.aux_id + "'"; }

}  // namespace

double leak_resistance(const std::vector<double>& duct_r, const std::vector<double>& heading_r,
                       double leakage_factor) {
    if (!(leakage_factor > 0.0)) return std::numeric_limits<double>::infinity();
    // Bisection on the logarithm: the air entering falls as the leaks tighten.
    const double scale = duct_r.front();
    double lo = std::log(scale * 1e-12);
    double hi = std::log(scale * 1e12);
    for (int i = 0; i < 200 && hi - lo > 1e-14; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (entering_per_leaving(duct_r, heading_r, std::exp(mid)) > 1.0 + leakage_factor) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return std::exp(0.5 * (lo + hi));
}

NetworkDefinition lay_out_auxiliaries(const NetworkDefinition& network,
                                      const AtmosphericParams& atm,
                                      const RegulatoryConfig& config,
                                      std::vector<AuxiliaryLayout>& layout) {
    NetworkDefinition out;
    out.branches = network.branches;
    out.nodes = network.nodes;
    layout.clear();
    if (network.auxiliaries.empty()) return out;

    std::unordered_map<std::string_view, int> index;
    std::unordered_set<std::string> names;  // every node name in use
    for (int b = 0; b < static_cast<int>(network.branches.size()); ++b) {
        const NetworkBranch& br = network.branches[b];
        index.emplace(br.branch_id, b);
        names.insert(br.from_node);
        names.insert(br.to_node);
    }
    std::unordered_map<std::string_view, const NetworkNode*> listed;
    bool level = true;
    for (const NetworkNode& node : network.nodes) {
        listed.emplace(node.name, &node);
        if (node.elevation_m) level = false;
    }
    std::unordered_set<std::string> ids;
    std::unordered_set<std::string> headings;
    auto new_branch_id = [&](const AuxiliaryVentilation& a, const std::string& id) {
        if (index.count(id) || !ids.insert(id).second) {
            throw_domain_error(label(a) + ": el ramal '" + id +
                               "' que necesita ya existe en la red (cambie aux_id).");
        }
        return id;
    };
    auto new_node = [&](const AuxiliaryVentilation& a, const std::string& name,
                        std::optional<double> elevation, std::optional<double> temperature) {
        if (!names.insert(name).second) {
            throw_domain_error(label(a) + ": el nodo '" + name +
                               "' que necesita ya existe en la red (cambie aux_id).");
        }
        if (elevation || temperature) {
            NetworkNode node;
            node.name = name;
            node.elevation_m = elevation;
            node.temperature_c = temperature;
            out.nodes.push_back(std::move(node));
        }
        return name;
    };

    for (const AuxiliaryVentilation& a : network.auxiliaries) {
        if (a.aux_id.empty()) throw_domain_error("un ventilador auxiliar no tiene aux_id.");
        const auto intake_it = index.find(a.intake_branch);
        if (intake_it == index.end()) {
            throw_domain_error(label(a) + ": la galeria de admision '" + a.intake_branch +
                               "' (intake_branch) no existe en la red.");
        }
        const auto heading_it = index.find(a.heading_branch);
        if (heading_it == index.end()) {
            throw_domain_error(label(a) + ": la labor '" + a.heading_branch +
                               "' (heading_branch) no existe en la red.");
        }
        if (!headings.insert(a.heading_branch).second) {
            throw_domain_error(label(a) + ": la labor '" + a.heading_branch +
                               "' ya tiene otro ventilador auxiliar.");
        }
        require_positive_int(a.segments - 1, "segments - 1 (tramos del ducto, al menos 2)");
        require_positive(a.fan_speed_ratio,
                         "fan_speed_ratio - Velocidad del ventilador / velocidad del catalogo");
        require_positive(a.duct.duct_length_m, "duct.duct_length_m [m] - Longitud del ducto");
        if (a.intake_branch == a.heading_branch ||
            network.branches[intake_it->second].to_node ==
                network.branches[heading_it->second].from_node) {
            throw_domain_error(label(a) + ": la galeria de admision '" + a.intake_branch +
                               "' debe llegar al ventilador fuera de la labor, no a su frente.");
        }
        const int heading_index = heading_it->second;
        const NetworkBranch heading = network.branches[heading_index];
        if (heading.fan_curve || heading.fan_pressure_pa > 0.0 || heading.fixed_q_m3min) {
            throw_domain_error(label(a) + ": la labor '" + heading.branch_id +
                               "' no puede llevar ventilador ni caudal fijo: la recorre el aire "
                               "de retorno del ducto.");
        }

        AuxiliaryLayout placed;
        placed.aux_id = a.aux_id;
        placed.intake = intake_it->second;
        placed.intake_id = a.intake_branch;
        // The duct's leakage and the leak paths that reproduce it.
        placed.leakage_factor =
            calculate_leakage_flow(1.0, a.duct, config).total_leakage_factor;
        const int n = a.segments;
        AirwayParams piece;
        piece.airway_id = a.aux_id;
        piece.length_m = a.duct.duct_length_m / n;
        piece.area_m2 = constants::PI * a.duct.duct_diameter_m * a.duct.duct_diameter_m / 4.0;
        piece.perimeter_m = constants::PI * a.duct.duct_diameter_m;
        piece.lining = a.duct_lining.value_or(lining_of(a.duct.duct_type));
        piece.atkinson_k = a.atkinson_k;

        // Nodes along the duct and the heading, at the same fraction of their
        // lengths from the fan and the mouth.
        const std::string& face = heading.from_node;
        const std::string& mouth = heading.to_node;
        std::optional<double> z_face, z_mouth, t_face, t_mouth;
        if (const auto f = listed.find(face); f != listed.end()) {
            if (!level) z_face = f->second->elevation_m;
            t_face = f->second->temperature_c;
        }
        if (const auto m = listed.find(mouth); m != listed.end()) {
            if (!level) z_mouth = m->second->elevation_m;
            t_mouth = m->second->temperature_c;
        }
        auto elevation_at = [&](int k) -> std::optional<double> {
            if (!z_face || !z_mouth) return std::nullopt;
            return *z_mouth + (*z_face - *z_mouth) * k / n;
        };
        // The duct breathes the heading's air: its inner nodes take the
        // heading's own temperature when the branch gives one (a branch's own
        // temperature rules its air), else the heading's at their place,
        // between the mouth's and the face's.
        auto temperature_at = [&](int k) -> std::optional<double> {
            if (heading.temperature_c) return heading.temperature_c;
            if (t_face && t_mouth) return *t_mouth + (*t_face - *t_mouth) * k / n;
            return t_face ? t_face : t_mouth;
        };
        std::vector<std::string> duct_nodes(n + 1), heading_nodes(n + 1);
        duct_nodes[0] = network.branches[placed.intake].to_node;
        duct_nodes[n] = face;
        heading_nodes[0] = mouth;
        heading_nodes[n] = face;
        for (int k = 1; k < n; ++k) {
            duct_nodes[k] = new_node(a, a.aux_id + "/" + std::to_string(k), elevation_at(k),
                                     temperature_at(k));
            heading_nodes[k] = new_node(a, heading.branch_id + "/" + std::to_string(k),
                                        elevation_at(k), temperature_at(k));
        }

        // The heading: its mouth piece keeps its id; the others follow the system.
        auto heading_piece = [&](int j) {
            NetworkBranch h = heading;
            h.from_node = heading_nodes[j];
            h.to_node = heading_nodes[j - 1];
            if (j > 1) {
                h.branch_id = new_branch_id(a, heading.branch_id + "/" + std::to_string(j));
                h.regulator_r_ns2m8 = 0.0;
                h.regulator_area_m2 = 0.0;
                if (h.airway) h.airway->singularities.clear();
            }
            if (h.airway) {
                h.airway->length_m /= n;
            } else {
                h.r_manual /= n;
            }
            return h;
        };
        std::vector<NetworkBranch> heading_pieces;
        for (int j = 1; j <= n; ++j) heading_pieces.push_back(heading_piece(j));

        std::vector<NetworkBranch> duct_pieces;
        for (int k = 1; k <= n; ++k) {
            NetworkBranch d;
            d.kind = BranchKind::Duct;
            d.from_node = duct_nodes[k - 1];
            d.to_node = duct_nodes[k];
            d.airway = piece;
            d.temperature_c = heading.temperature_c;  // the air of the heading piece beside it
            if (k == 1) {
                d.branch_id = new_branch_id(a, a.aux_id + "/ventilador");
                d.fan_curve = a.fan_curve;
                d.fan_speed_ratio = a.fan_speed_ratio;
            } else if (k == n) {
                d.branch_id = new_branch_id(a, a.aux_id);
                d.airway->singularities = a.singularities;
            } else {
                d.branch_id = new_branch_id(a, a.aux_id + "/ducto-" + std::to_string(k));
            }
            duct_pieces.push_back(std::move(d));
        }

        // The leak paths, sized with the pieces' resistances at the air they
        // carry (the simulator's: the pressure of each piece's elevation and
        // the temperature of its ends), so the duct loses the leakage of its
        // description in the mine's air as well as at the site's.
        std::optional<double> z_fan, t_fan;
        if (const auto u = listed.find(duct_nodes[0]); u != listed.end()) {
            z_fan = u->second->elevation_m;
            t_fan = u->second->temperature_c;
        }
        const double unknown = std::numeric_limits<double>::quiet_NaN();
        auto node_air = [&](bool duct, int k) -> std::pair<std::optional<double>, double> {
            if (k == n) return {z_face, t_face.value_or(unknown)};
            if (k == 0) {
                return duct ? std::pair{z_fan, t_fan.value_or(unknown)}
                            : std::pair{z_mouth, t_mouth.value_or(unknown)};
            }
            return {elevation_at(k), temperature_at(k).value_or(unknown)};
        };
        auto resistance = [&](const NetworkBranch& b, bool duct, int from, int to) {
            if (!b.airway) return b.r_manual;
            const auto [z_a, t_a] = node_air(duct, from);
            const auto [z_b, t_b] = node_air(duct, to);
            bool own = false;
            const double t = branch_temperature_c(b.temperature_c, t_a, t_b, atm.dry_bulb_temp_c, own);
            const bool at_level = level || !z_a || !z_b;
            const AtmosphericParams air =
                branch_atmosphere(atm, at_level, z_a.value_or(0.0), z_b.value_or(0.0), t);
            return AtkinsonCalculator::calculate_resistance(*b.airway, air).r_total;
        };
        std::vector<double> duct_r, heading_r;
        for (int k = 1; k <= n; ++k) duct_r.push_back(resistance(duct_pieces[k - 1], true, k - 1, k));
        for (int j = 1; j <= n; ++j) {
            heading_r.push_back(resistance(heading_pieces[j - 1], false, j, j - 1));
        }
        const double leak_r = leak_resistance(duct_r, heading_r, placed.leakage_factor);

        out.branches[heading_index] = std::move(heading_pieces.front());
        placed.fan = static_cast<int>(out.branches.size());
        placed.outlet = placed.fan + n - 1;
        for (NetworkBranch& d : duct_pieces) out.branches.push_back(std::move(d));
        if (placed.leakage_factor > 0.0) {
            for (int k = 1; k < n; ++k) {
                NetworkBranch leak;
                leak.kind = BranchKind::Duct;
                leak.branch_id = new_branch_id(a, a.aux_id + "/fuga-" + std::to_string(k));
                leak.from_node = duct_nodes[k];
                leak.to_node = heading_nodes[k];
                leak.r_manual = leak_r;
                out.branches.push_back(std::move(leak));
            }
        }
        for (int j = 1; j < n; ++j) out.branches.push_back(std::move(heading_pieces[j]));
        placed.face = static_cast<int>(out.branches.size()) - 1;
        layout.push_back(std::move(placed));
    }
    return out;
}

}  // namespace galmor::detail
