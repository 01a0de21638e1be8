#include "galmor/network/solver.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "galmor/core/checks.hpp"
#include "galmor/core/format.hpp"

namespace galmor {

namespace {

// Thorncale (2009), Cap. 7: the Hardy Cross technique and Kirchhoff's laws.
const char* const kHardyCrossRef =
    "Thorncale (2009), Cap. 7, sec. 7.3.2 'The Hardy Cross Technique' (pp. 7-13 a 7-19); "
    "Kirchhoff sec. 7.2.1";

// Starting flow of a chord without q_initial_m3min (m3/s; 60 m3/min).
constexpr double kDefaultChordFlowM3s = 1.0;

// Floor of the mesh derivative (Ns/m5): keeps an all-zero mesh from dividing by zero.
constexpr double kMinMeshDerivative = 1e-12;

// DS 024-2016-EM, Art. 248: air velocity in workings between 20 and 250 m/min.
constexpr double kMinVelocityMpm = 20.0;
constexpr double kMaxVelocityMpm = 250.0;

int as_int(std::size_t n) { return static_cast<int>(n); }

}  // namespace

void NetworkSolver::validate(const NetworkDefinition& network, const SolverParams& params) {
    const auto& branches = network.branches;
    if (branches.empty()) throw_domain_error("la red no tiene ramales.");
    require_positive(params.tolerance_m3min,
                     "tolerance_m3min [m3/min] - Tolerancia de convergencia");
    require_positive_int(params.max_iterations, "max_iterations - Iteraciones maximas");

    std::unordered_set<std::string_view> seen_ids;
    seen_ids.reserve(branches.size());
    for (const NetworkBranch& b : branches) {
        if (b.branch_id.empty() || b.from_node.empty() || b.to_node.empty()) {
            throw_domain_error("branch_id/from_node/to_node no pueden ser vacios.");
        }
        if (!seen_ids.insert(b.branch_id).second) {
            throw_domain_error("branch_id duplicado: '" + b.branch_id + "'.");
        }
        if (b.from_node == b.to_node) {
            throw_domain_error("self-loop no soportado (ramal '" + b.branch_id + "').");
        }
        if (!std::isfinite(b.r_manual)) {
            throw_domain_error("ramal '" + b.branch_id +
                               "': r_manual debe ser un numero finito (recibido NaN o infinito).");
        }
        // Exactly one resistance source: an airway, or a positive r_manual.
        if ((b.r_manual > 0.0) == b.airway.has_value()) {
            throw_domain_error("ramal '" + b.branch_id +
                               "': la resistencia debe tener exactamente una fuente (airway O "
                               "r_manual > 0).");
        }
        require_non_negative(b.fan_pressure_pa, "fan_pressure_pa [Pa] - Presion de ventilador");
        require_non_negative(b.q_initial_m3min, "q_initial_m3min [m3/min] - Caudal inicial");
    }
}

std::vector<double> NetworkSolver::branch_resistances(const NetworkDefinition& network,
                                                      const AtmosphericParams& atm) {
    std::vector<double> r(network.branches.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        const NetworkBranch& b = network.branches[i];
        r[i] = b.airway ? AtkinsonCalculator::calculate_resistance(*b.airway, atm).r_total
                        : b.r_manual;
    }
    return r;
}

NetworkTopology NetworkSolver::build_graph(const NetworkDefinition& network) {
    const auto& branches = network.branches;
    // solve() refuses an empty network first; the phase keeps its own guard.
    if (branches.empty()) throw_domain_error("la red no tiene ramales.");
    const int n_branches = as_int(branches.size());
    NetworkTopology topo;

    // Node names -> indices. Names get a provisional id in order of first
    // appearance, then the ids are ranked by byte-wise name order.
    std::unordered_map<std::string_view, int> provisional;
    provisional.reserve(branches.size() + 1);
    std::vector<std::string_view> names;
    std::vector<int> prov_from(branches.size()), prov_to(branches.size());
    auto id_of = [&](const std::string& name) {
        auto [it, inserted] = provisional.try_emplace(name, as_int(names.size()));
        if (inserted) names.push_back(name);
        return it->second;
    };
    for (int b = 0; b < n_branches; ++b) {
        prov_from[b] = id_of(branches[b].from_node);
        prov_to[b] = id_of(branches[b].to_node);
    }
    const int n_nodes = as_int(names.size());
    std::vector<int> by_name(n_nodes);
    for (int i = 0; i < n_nodes; ++i) by_name[i] = i;
    // std::string_view compares with char_traits<char>::compare, which is
    // byte-wise as unsigned char (UTF-8 order: "C" < "a" < "b" < "\xc3\xb1").
    std::sort(by_name.begin(), by_name.end(),
              [&](int a, int b) { return names[a] < names[b]; });
    std::vector<int> rank(n_nodes);
    for (int i = 0; i < n_nodes; ++i) rank[by_name[i]] = i;
    topo.node_count = n_nodes;
    topo.from_index.resize(n_branches);
    topo.to_index.resize(n_branches);
    for (int b = 0; b < n_branches; ++b) {
        topo.from_index[b] = rank[prov_from[b]];
        topo.to_index[b] = rank[prov_to[b]];
    }
    const std::vector<int>& from = topo.from_index;
    const std::vector<int>& to = topo.to_index;

    // Adjacency lists (compressed rows): each branch at its from_node, then at
    // its to_node, in input order.
    topo.adjacency_offsets.assign(n_nodes + 1, 0);
    for (int b = 0; b < n_branches; ++b) {
        ++topo.adjacency_offsets[from[b] + 1];
        ++topo.adjacency_offsets[to[b] + 1];
    }
    for (int v = 0; v < n_nodes; ++v) topo.adjacency_offsets[v + 1] += topo.adjacency_offsets[v];
    topo.adjacency.resize(2 * branches.size());
    {
        std::vector<int> fill(topo.adjacency_offsets.begin(), topo.adjacency_offsets.end() - 1);
        for (int b = 0; b < n_branches; ++b) {
            topo.adjacency[fill[from[b]]++] = b;
            topo.adjacency[fill[to[b]]++] = b;
        }
    }
    const std::vector<int>& offsets = topo.adjacency_offsets;
    const std::vector<int>& adj = topo.adjacency;

    // Breadth-first spanning tree from the smallest node name. It reaches the
    // same nodes as the connectivity search over all branches.
    topo.in_tree.assign(branches.size(), 0);
    std::vector<int>& parent_branch = topo.tree_parent_branch;
    std::vector<int>& depth = topo.tree_depth;
    std::vector<int>& queue = topo.tree_order;
    parent_branch.assign(n_nodes, -1);
    depth.assign(n_nodes, 0);
    std::vector<unsigned char> visited(n_nodes, 0);
    queue.reserve(n_nodes);
    visited[0] = 1;
    queue.push_back(0);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int v = queue[head];
        for (int k = offsets[v]; k < offsets[v + 1]; ++k) {
            const int b = adj[k];
            const int w = (from[b] == v) ? to[b] : from[b];
            if (visited[w]) continue;
            visited[w] = 1;
            topo.in_tree[b] = 1;
            parent_branch[w] = b;
            depth[w] = depth[v] + 1;
            queue.push_back(w);
        }
    }
    const int reached = as_int(queue.size());
    if (reached < n_nodes) {
        throw_domain_error("la red no es conexa (" + std::to_string(reached) + " de " +
                           std::to_string(n_nodes) + " nodos alcanzables).");
    }
    const int n_meshes = n_branches - n_nodes + 1;
    if (n_meshes < 1) {
        throw_domain_error("la red no tiene mallas (B - N + 1 = " + std::to_string(n_meshes) +
                           "). Modela la red CERRADA: el nodo 'superficie' debe cerrar el "
                           "circuito de admision/retorno.");
    }
    topo.mesh_offsets.assign(1, 0);
    return topo;
}

NetworkTopology NetworkSolver::build_topology(const NetworkDefinition& network) {
    NetworkTopology topo = build_graph(network);
    const int n_branches = as_int(network.branches.size());
    const int n_nodes = topo.node_count;
    const int n_meshes = n_branches - n_nodes + 1;
    const std::vector<int>& from = topo.from_index;
    const std::vector<int>& to = topo.to_index;
    const std::vector<int>& parent_branch = topo.tree_parent_branch;
    const std::vector<int>& depth = topo.tree_depth;
    std::vector<int> parent_node(n_nodes, -1);
    for (int w = 0; w < n_nodes; ++w) {
        const int t = parent_branch[w];
        if (t >= 0) parent_node[w] = (from[t] == w) ? to[t] : from[t];
    }

    // One mesh per chord A->B, oriented along the chord: (chord, +1), then the
    // unique tree path from A back to B. A step from a node to the next node
    // p of the path through tree branch t has sign +1 when t starts at p. The
    // path climbs from A and from B to their deepest common ancestor; the
    // B side is collected upwards and appended in reverse.
    topo.mesh_offsets.reserve(n_meshes + 1);
    std::vector<MeshTerm> b_side;
    for (int c = 0; c < n_branches; ++c) {
        if (topo.in_tree[c]) continue;
        topo.mesh_terms.push_back({c, 1});
        int x = from[c];
        int y = to[c];
        b_side.clear();
        while (depth[x] > depth[y]) {
            const int t = parent_branch[x];
            const int p = parent_node[x];
            topo.mesh_terms.push_back({t, from[t] == p ? 1 : -1});
            x = p;
        }
        while (depth[y] > depth[x]) {
            const int t = parent_branch[y];
            b_side.push_back({t, from[t] == y ? 1 : -1});
            y = parent_node[y];
        }
        while (x != y) {
            const int tx = parent_branch[x];
            const int px = parent_node[x];
            topo.mesh_terms.push_back({tx, from[tx] == px ? 1 : -1});
            x = px;
            const int ty = parent_branch[y];
            b_side.push_back({ty, from[ty] == y ? 1 : -1});
            y = parent_node[y];
        }
        topo.mesh_terms.insert(topo.mesh_terms.end(), b_side.rbegin(), b_side.rend());
        // Mesh offsets are ints: a basis this long (16 GB of terms) is beyond the method.
        if (topo.mesh_terms.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            throw_domain_error(
                "las mallas de la red superan 2147483647 terminos (capacidad del metodo de "
                "Hardy Cross); use NetworkSolver.solve_newton.");
        }
        topo.mesh_offsets.push_back(as_int(topo.mesh_terms.size()));
    }
    return topo;
}

std::vector<double> NetworkSolver::initial_flows_m3s(const NetworkDefinition& network,
                                                     const NetworkTopology& topo) {
    const int n_branches = as_int(network.branches.size());
    const int n_nodes = topo.node_count;
    const std::vector<int>& from = topo.from_index;
    const std::vector<int>& to = topo.to_index;
    const std::vector<int>& offsets = topo.adjacency_offsets;
    const std::vector<int>& adj = topo.adjacency;

    std::vector<double> q(n_branches, 0.0);
    std::vector<unsigned char> known(n_branches, 0);
    for (int b = 0; b < n_branches; ++b) {
        if (topo.in_tree[b]) continue;
        const double q0 = network.branches[b].q_initial_m3min;
        q[b] = q0 > 0.0 ? q0 / 60.0 : kDefaultChordFlowM3s;
        known[b] = 1;
    }

    // Continuity, node by node. A node can fix its tree branch once it is the
    // only unknown one incident to it; the value then depends on which end
    // fixes a branch, so the fixing order is that of passes over the nodes in
    // ascending index order: a node that becomes fixable is visited later in
    // the current pass when its index is higher than the node that freed it,
    // else in the next pass. Each pass is a min-heap of node indices.
    std::vector<int> unknown_count(n_nodes, 0);
    int unknown_total = 0;
    for (int b = 0; b < n_branches; ++b) {
        if (known[b]) continue;
        ++unknown_count[from[b]];
        ++unknown_count[to[b]];
        ++unknown_total;
    }
    using MinHeap = std::priority_queue<int, std::vector<int>, std::greater<int>>;
    std::vector<int> storage;
    storage.reserve(n_nodes);
    MinHeap this_pass(std::greater<int>(), std::move(storage));
    MinHeap next_pass;
    for (int v = 0; v < n_nodes; ++v) {
        if (unknown_count[v] == 1) this_pass.push(v);
    }
    while (unknown_total > 0) {
        if (this_pass.empty()) {
            if (next_pass.empty()) {
                throw std::logic_error(
                    "[Galmor] NetworkSolver: fallo interno inicializando continuidad (reportar "
                    "como bug).");
            }
            std::swap(this_pass, next_pass);
        }
        const int v = this_pass.top();
        this_pass.pop();
        if (unknown_count[v] != 1) continue;  // its last unknown was fixed from the other end
        int t = -1;
        for (int k = offsets[v]; k < offsets[v + 1]; ++k) {
            if (!known[adj[k]]) {
                t = adj[k];
                break;
            }
        }
        // Net inflow of the other incident branches, in adjacency order.
        double net = 0.0;
        for (int k = offsets[v]; k < offsets[v + 1]; ++k) {
            const int b = adj[k];
            if (b == t) continue;
            if (to[b] == v) {
                net += q[b];
            } else {
                net -= q[b];
            }
        }
        q[t] = (from[t] == v) ? net : -net;
        known[t] = 1;
        --unknown_total;
        unknown_count[v] = 0;
        const int w = (from[t] == v) ? to[t] : from[t];
        if (--unknown_count[w] == 1) {
            if (w > v) {
                this_pass.push(w);
            } else {
                next_pass.push(w);
            }
        }
    }
    return q;
}

HardyCrossOutcome NetworkSolver::iterate(const NetworkTopology& topo,
                                         const std::vector<double>& r_ns2m8,
                                         const std::vector<double>& fan_pressure_pa,
                                         std::vector<double>& q_m3s, double tolerance_m3s,
                                         int max_iterations) {
    HardyCrossOutcome out;
    const int n_meshes = topo.mesh_count();
    const int* offsets = topo.mesh_offsets.data();
    const MeshTerm* terms = topo.mesh_terms.data();
    const double* r = r_ns2m8.data();
    const double* fan = fan_pressure_pa.data();
    double* q = q_m3s.data();

    for (int i = 1; i <= max_iterations; ++i) {
        out.iterations = i;
        double dmax = 0.0;
        for (int m = 0; m < n_meshes; ++m) {
            const MeshTerm* begin = terms + offsets[m];
            const MeshTerm* end = terms + offsets[m + 1];
            // Pressure imbalance F (Pa) along the mesh and its derivative D.
            double f = 0.0;
            double d = 0.0;
            for (const MeshTerm* e = begin; e != end; ++e) {
                const double s = e->sign;
                const double qm = s * q[e->branch];
                const double rb = r[e->branch];
                f += std::abs(qm) * (rb * qm) - s * fan[e->branch];
                d += 2.0 * rb * std::abs(qm);
            }
            const double dq = -f / std::max(d, kMinMeshDerivative);
            if (!std::isfinite(dq)) {
                out.non_finite = true;
                out.max_residual_m3s = dmax;
                return out;
            }
            dmax = std::max(dmax, std::abs(dq));
            // Newton correction applied in place: later meshes see it.
            for (const MeshTerm* e = begin; e != end; ++e) {
                q[e->branch] += static_cast<double>(e->sign) * dq;
            }
        }
        out.max_residual_m3s = dmax;
        if (tolerance_m3s >= dmax) {
            out.converged = true;
            return out;
        }
    }
    return out;
}

NetworkSolveResult NetworkSolver::balance_result(const NetworkDefinition& network,
                                                 const std::vector<double>& r,
                                                 const std::vector<double>& q,
                                                 const HardyCrossOutcome& run,
                                                 double tolerance_m3min, int node_count,
                                                 int mesh_count, const std::string& biblio_ref) {
    const auto& branches = network.branches;
    const std::size_t n = branches.size();
    NetworkSolveResult result;
    result.biblio_ref = biblio_ref;
    result.node_count = node_count;
    result.mesh_count = mesh_count;
    result.converged = run.converged;
    result.iterations = run.iterations;
    result.max_residual_m3min = run.max_residual_m3s * 60.0;

    if (run.non_finite) {
        result.warnings.push_back(
            "NO CONVERGIO: la iteracion produjo un valor no finito (revisar resistencias y "
            "presiones de la red). Resultados NO confiables.");
    } else if (!run.converged) {
        result.warnings.push_back("NO CONVERGIO en " + std::to_string(result.iterations) +
                                  " iteraciones (residual " +
                                  format_general(result.max_residual_m3min) +
                                  " m3/min > tolerancia " + format_general(tolerance_m3min) +
                                  "). Resultados NO confiables.");
    }

    result.branches.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        BranchFlowResult& br = result.branches[i];
        br.branch_id = branches[i].branch_id;
        br.from_node = branches[i].from_node;
        br.to_node = branches[i].to_node;
        br.fan_pressure_pa = branches[i].fan_pressure_pa;
        br.r_ns2m8 = r[i];
        br.q_m3min = 60.0 * q[i];
        br.pressure_drop_pa = r[i] * q[i] * std::abs(q[i]);
    }

    // Velocity check, DS 024-2016-EM Art. 248, for airways of known section.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& airway = branches[i].airway;
        if (!airway || !(airway->area_m2 > 0.0)) continue;
        BranchFlowResult& br = result.branches[i];
        br.velocity_mps = std::abs(q[i]) / airway->area_m2;
        const double v_mpm = 60.0 * br.velocity_mps;
        if (std::abs(br.q_m3min) > 0.0 && (v_mpm < kMinVelocityMpm || v_mpm > kMaxVelocityMpm)) {
            std::string text = "Ramal '" + br.branch_id + "': velocidad " + format_general(v_mpm) +
                               " m/min fuera del rango [20, 250] (DS 024-2016-EM, Art. 248)";
            br.warnings.push_back(text);
            result.warnings.push_back(std::move(text));
        }
    }
    return result;
}

NetworkSolveResult NetworkSolver::solve(const NetworkDefinition& network,
                                        const AtmosphericParams& atm,
                                        const SolverParams& params) {
    validate(network, params);

    const std::vector<double> r = branch_resistances(network, atm);
    std::vector<double> fan(network.branches.size());
    for (std::size_t i = 0; i < fan.size(); ++i) fan[i] = network.branches[i].fan_pressure_pa;

    const NetworkTopology topo = build_topology(network);
    std::vector<double> q = initial_flows_m3s(network, topo);
    const HardyCrossOutcome run =
        iterate(topo, r, fan, q, params.tolerance_m3min / 60.0, params.max_iterations);
    return balance_result(network, r, q, run, params.tolerance_m3min, topo.node_count,
                          topo.mesh_count(), kHardyCrossRef);
}

}  // namespace galmor
