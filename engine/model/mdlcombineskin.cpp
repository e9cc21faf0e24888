// Model combining: the skin groups of the combined sets, the seam join, the
// skeleton's transform pruning and stack program, and the combined geosets.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/model/mdlcombine_internal.h"
#include "engine/model/mdlfvf.h"

namespace MdlCombine {

// Returns the index of the set's group for these transform ids, adding one if there is none.
// Sorting a copy first makes {7, 3} and {3, 7} the same group; repeated ids are not merged. Adding
// a group can reallocate set->groups, so a Group reference taken before a call must not be used
// after it.
uint32_t FindGroup(ComboSet* set, uint32_t count, const uint32_t* ids) {
  ASSERT(count >= 1 && count <= kMaxTransformIds);
  std::vector<uint32_t> key(ids, ids + count);
  std::sort(key.begin(), key.end());
  auto it = set->groupIndex.find(key);
  if (it != set->groupIndex.end()) return it->second;
  Group group;
  group.count = count;
  std::copy(key.begin(), key.end(), group.ids);
  const uint32_t index = uint32_t(set->groups.size());
  set->groups.push_back(std::move(group));
  set->groupIndex.emplace(std::move(key), index);
  return index;
}

// Must run before Transforms and BuildGeosets, which read the use marks, group numbers and copies
// made here. Step 6 marks transforms from ordinary vertices but not from seam vertices, and step 7
// depends on that difference.
void SkinGroups(const Sets& sets, const CModelSkeleton* skel, Skin* skin) {
  // Step 4: the transform use table.
  auto& remap = skin->remap;
  remap.assign(skel->m_bones.size(), Remap());
  // Use value 1 means skinned to directly, which later earns a matrix. Ids are zero-based here and
  // index remap unchecked.
  auto mark = [&](uint32_t id) { remap[id].boneFlags = 1; };

  // Step 5: skin groups of the cloths, geosets and clouds.
  for (auto& setPtr : sets) {
    ComboSet* set = setPtr.get();
    for (auto [part, c] : set->cloths) {
      ClothView v;
      ViewCloth(part, c, &v);
      size_t at = v.ids;
      // The group sizes sit together after the cloth head while the ids form one run starting at
      // v.ids, so the id offset carries on from group to group.
      for (uint32_t g = 0; g < v.n0; ++g) {
        const uint32_t n = Load32(v.p + MDL_CLOTH_HEAD_BYTES + 4 * g);
        uint32_t ids[kMaxTransformIds];
        for (uint32_t i = 0; i < n; ++i, at += 4) ids[i] = Load32(v.p + at);
        // Flag 2 keeps a cloth's group numbered even when no vertex copy lands in it; flag 1
        // stands for vertex copies.
        set->groups[FindGroup(set, n, ids)].flags |= 2;
        for (uint32_t i = 0; i < n; ++i) mark(ids[i]);
      }
      for (uint32_t k = 0; k < v.colliders; ++k) {
        const uint32_t id = Load32(v.p + v.collidersAt + MDL_CLOTH_COLLIDER_BYTES * k + 4);
        set->groups[FindGroup(set, 1, &id)].flags |= 2;
        mark(id);
      }
    }
    for (auto [part, c] : set->clouds)
      if (int32_t(part->m_clouds[c][1]) > 0) mark(part->m_clouds[c][1]);
    // groupRemap turns a geoset's own group number into the set's group index. With counts {2, 1}
    // and transforms {5, 3, 7}, group 0 becomes the set's {3, 5} and group 1 becomes {7}. No flag
    // is set yet, so a group that receives no vertices stays unnumbered.
    for (SrcGeoset& src : set->geosets) {
      uint32_t at = 0;
      for (uint32_t g = 0; g < src.geo->groupCount; ++g) {
        src.groupRemap.push_back(FindGroup(set, src.geo->groupCounts[g], src.geo->transforms.data() + at));
        at += src.geo->groupCounts[g];
      }
    }
  }

  // Step 6: vertex runs and seams.
  auto& seams = skin->seams;
  // One index serves all the sets, so vertices with the same two key words share a seam vertex
  // even across sets.
  std::unordered_map<uint64_t, uint32_t> seamIndex;
  auto& cmds = skin->cmds;
  for (uint32_t si = 0; si < sets.size(); ++si) {
    ComboSet* set = sets[si].get();
    for (uint32_t gi = 0; gi < set->geosets.size(); ++gi) {
      SrcGeoset& src = set->geosets[gi];
      const MdlGeoset& g = *src.geo;
      src.vertexRemap.assign(g.vertexCount, 0);
      auto groupOf = [&](uint32_t v) {
        uint32_t word;
        std::memcpy(&word, g.vertices.data() + size_t(v) * g.stride + kGroupWordOffset, 4);
        return word & 0xFF;
      };
      uint32_t seam = 0;
      uint32_t v = 0;
      // Cuts the vertices into single seam vertices and runs of one group. With ten vertices of
      // one group and a seam at 4, the copies are 0 to 3, then 4, then 5 to 9.
      while (v < g.vertexCount) {
        const uint8_t* vertex = g.vertices.data() + size_t(v) * g.stride;
        const uint32_t group = src.groupRemap[groupOf(v)];
        // The seam cursor moves only when its vertex comes up, which is why the seam list has to
        // be ascending.
        if (seam < g.seamCount && g.seams[seam * 3] == v) {
          const uint64_t key = (uint64_t(g.seams[seam * 3 + 1]) << 32) | g.seams[seam * 3 + 2];
          ++seam;
          auto found = seamIndex.find(key);
          uint32_t sv;
          // The first vertex met with a key supplies the position and normal that BuildGeosets
          // later writes over every copy of that seam vertex.
          if (found == seamIndex.end()) {
            sv = uint32_t(seams.size());
            seamIndex.emplace(key, sv);
            SeamVertex fresh;
            std::memcpy(fresh.position, vertex, 12);
            std::memcpy(fresh.normal, vertex + kNormalOffset, 12);
            seams.push_back(std::move(fresh));
          } else {
            sv = found->second;
          }
          // Recorded even when the vertex joins an existing copy below, so that step 7 still
          // counts its transforms.
          seams[sv].groups.push_back({si, group});
          bool joined = false;
          for (uint32_t c : seams[sv].cmds) {
            SeamCmd& cmd = cmds[c];
            // Each set gets its own vertex buffer, so a vertex can share a copy only within its
            // own set.
            if (cmd.set != si) continue;
            const CopyVertex& first = set->copies[cmd.copy];
            const MdlGeoset& fg = *set->geosets[first.geoset].geo;
            const uint8_t* a = fg.vertices.data() + size_t(first.first) * fg.stride;
            // A set without texture coordinates joins every copy of the vertex.
            if (!GR_FVF_TEXCOORD_COUNT(set->fvf) || MdlTexCoordsEqual(set->fvf, set->stride, a, vertex)) {
              // A joined vertex gets no copy of its own; BuildGeosets points its remap entry at
              // the copy it joined.
              cmd.further.push_back({gi, v});
              joined = true;
              break;
            }
          }
          if (!joined) {
            const uint32_t copy = uint32_t(set->copies.size());
            // The command is pushed two lines further down, so cmds.size() is already its index
            // here and in the seam's list. Pushing it earlier would shift both links by one.
            set->copies.push_back({gi, v, 1, int32_t(cmds.size())});
            seams[sv].cmds.push_back(uint32_t(cmds.size()));
            cmds.push_back({si, group, copy, sv, {}});
            set->groups[group].copies.push_back(copy);
            set->groups[group].flags |= 1;
          }
          ++v;
          continue;
        }
        const uint32_t local = groupOf(v);
        // A run stops before the next seam vertex, which needs its own copy. The -1 below marks a
        // copy without a seam command.
        const uint32_t end = seam < g.seamCount ? g.seams[seam * 3] : g.vertexCount;
        uint32_t w = v + 1;
        while (w < end && groupOf(w) == local) ++w;
        const uint32_t copy = uint32_t(set->copies.size());
        set->copies.push_back({gi, v, w - v, -1});
        Group& grp = set->groups[group];
        grp.copies.push_back(copy);
        grp.flags |= 1;
        for (uint32_t i = 0; i < grp.count; ++i) mark(grp.ids[i]);
        v = w;
      }
      ASSERT(seam == g.seamCount);  // the part check keeps seams ascending and in range
    }
  }

  // Step 7: every copy of a seam vertex is skinned to the union of its transforms.
  for (SeamVertex& sv : seams) {
    uint32_t ids[kMaxTransformIds];
    uint32_t n = 0;
    for (auto [si, gi] : sv.groups) {
      const Group& grp = sets[si]->groups[gi];
      for (uint32_t i = 0; i < grp.count; ++i) {
        const uint32_t id = grp.ids[i];
        if (!remap[id].boneFlags || std::find(ids, ids + n, id) != ids + n) continue;
        if (n == kMaxTransformIds) {
          LogMsgA(2, "too many seam groups for combine");
          // A transform beyond the limit is logged and left out of the union; the combine goes on.
          continue;
        }
        ids[n++] = id;
      }
    }
    if (n) {
      for (uint32_t c : sv.cmds) {
        SeamCmd& cmd = cmds[c];
        ComboSet* set = sets[cmd.set].get();
        // Called before the reference to the old group is taken, since it may grow set->groups.
        const uint32_t to = FindGroup(set, n, ids);
        if (to == cmd.group) continue;
        Group& from = set->groups[cmd.group];
        from.copies.erase(std::find(from.copies.begin(), from.copies.end(), cmd.copy));
        // An emptied group loses its vertex flag and so its number, unless a cloth still holds it
        // through flag 2.
        if (from.copies.empty()) from.flags &= ~1u;
        set->groups[to].copies.push_back(cmd.copy);
        set->groups[to].flags |= 1;
        cmd.group = to;
      }
    } else {
      // None of the seam's transforms is used elsewhere, so the copies stay in their own groups
      // and those transforms are marked now. Seams handled later see these marks.
      for (auto [si, gi] : sv.groups) {
        const Group& grp = sets[si]->groups[gi];
        for (uint32_t i = 0; i < grp.count; ++i) mark(grp.ids[i]);
      }
    }
  }

  // Step 8: group numbering.
  bool tooMany = false;
  // Numbers are dense per set and skip unflagged groups. BuildGeosets walks the groups in the same
  // order with the same test, so a group's number is also its place in the emitted group list.
  for (auto& set : sets) {
    int32_t next = 0;
    for (Group& grp : set->groups)
      if (grp.flags) grp.index = next++;
    if (next > 256) tooMany = true;
  }
  if (tooMany) {
    CFileDisplayName display(skel->Name());
    LogMsgA(2, "Too many groups for '%S'", display.Get());
  }
}

// Returns null on success or a message saying why the combine cannot go on; skin may be partly
// filled by then. It reads the skeleton but does not change it, which is left to RewriteSkeleton.
const char* Transforms(const Sets& sets, const CModelSkeleton* skel, bool composite, Skin* skin) {
  auto& remap = skin->remap;
  const uint32_t boneCount = uint32_t(skel->m_bones.size());
  // Step 10: action points, sorted stably by transform index.
  // Entries carry their emitter number (creation order) in a seventh word,
  // ~0 for the skeleton's own.
  std::vector<std::array<uint32_t, 7>> entries;
  if (!composite)
    for (const auto& ap : skel->m_actionPoints)
      entries.push_back({ap[0], ap[1], ap[2], ap[3], ap[4], ap[5], ~0u});
  uint32_t emitterCount = 0;
  // An emitter's first word is its transform, so it moves to word 4, where action points keep
  // theirs.
  for (auto& set : sets)
    for (const auto& e : set->emitters) entries.push_back({0, e[1], e[2], e[3], e[0], 0, emitterCount++});
  for (const auto& ap : entries) {
    if (ap[4] >= boneCount) return ("an action point names a transform the skeleton does not have");
    // Use value 2 keeps a transform without giving it a matrix. A transform already marked 1 stays
    // as it is.
    if (!remap[ap[4]].boneFlags) remap[ap[4]].boneFlags = 2;
    ++remap[ap[4]].actionPtCount;
  }
  // Sorting puts each transform's points side by side, and the stable sort keeps creation order
  // among them. With the skeleton's own points on transforms 4 and 1 and one emitter on 2, the
  // order is 1, 2, 4 and emitter 0 maps to position 1.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a[4] < b[4]; });
  if (emitterCount > 256) return ("more than 256 emitters");
  // Each emitter's own position in the sorted list: the emitter taken n-th
  // points at the entry made from it.
  auto& emitterActPtMap = skin->emitterActPtMap;
  emitterActPtMap.assign(emitterCount, 0);
  auto& actionPoints = skin->actionPoints;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i][6] != ~0u) {
      // The limit applies to positions that an emitter refers to; the skeleton's own points may
      // lie beyond it.
      if (i > 255) return ("an emitter's action point beyond 255");
      emitterActPtMap[entries[i][6]] = uint32_t(i);
    }
    actionPoints.push_back({entries[i][0], entries[i][1], entries[i][2], entries[i][3], entries[i][4], entries[i][5]});
  }

  // Step 11: transform pruning and the stack program.
  for (uint32_t b = boneCount; b-- > 0;) {
    if (!remap[b].boneFlags) continue;
    const uint32_t parent = skel->m_bones[b].flags & 0xFF;
    if (parent > boneCount) return ("a parent transform the skeleton does not have");
    if (parent && !remap[parent - 1].boneFlags) remap[parent - 1].boneFlags = 2;
  }
  auto& stack = skin->stack;
  uint32_t& kept = skin->kept;
  uint32_t& matrices = skin->matrices;
  // Simulates the matrix stack, which holds one-based transform numbers from the root down to the
  // latest transform. For a root with two children, the first child pops 0 and the second pops 1,
  // removing its sibling; the final depth is 2. A parent stored after its child is not on the
  // stack and fails.
  for (uint32_t b = 0; b < boneCount; ++b) {
    Remap& r = remap[b];
    uint32_t extra = 0;
    switch (r.boneFlags) {
      case 0:
        continue;
      case 1:
        // Matrix numbers count only the directly skinned transforms, while newIndex counts every
        // kept one, so the two can differ.
        r.matrix = int32_t(matrices++);
        break;
      case 2:
        extra = 0x10000000;
        break;
      default:
        LogMsgA(2, "No valid case for switch variable 'BoneFlags'");
        return ("a transform use value out of range");
    }
    r.newIndex = int32_t(kept++);
    const uint32_t old = skel->m_bones[b].flags;
    const uint32_t parent = old & 0xFF;
    uint32_t pops;
    if (!parent) {
      // A root clears the whole stack.
      pops = uint32_t(stack.size());
    } else {
      auto it = std::find(stack.rbegin(), stack.rend(), parent);
      if (it == stack.rend()) return ("a parent transform not on the matrix stack");
      pops = uint32_t(it - stack.rbegin());
    }
    if (pops > kMaxPopCount) return ("a pop count above 255");
    if (r.actionPtCount > kMaxActionPoints) return ("more than 30 action points on one transform");
    stack.resize(stack.size() - pops);
    stack.push_back(b + 1);
    if (stack.size() > kMaxStackDepth) return ("a matrix stack deeper than the bone program allows");
    // The pop count takes over the low byte that held the parent, and the action point count
    // starts at bit 8. Only the top two old bits survive. One pop, two action points and no matrix
    // give 0x10000201, plus those bits.
    r.flags = (old & 0xC0000000u) | extra | (r.actionPtCount << 8) | pops;
  }
  // BuildGeosets casts these matrix numbers to unsigned, so a negative one has to be caught here.
  for (auto& set : sets)
    for (const Group& grp : set->groups)
      if (grp.flags)
        for (uint32_t i = 0; i < grp.count; ++i)
          if (remap[grp.ids[i]].matrix < 0) return ("a skin group transform without a matrix");
  // RewriteSkeleton indexes each lineage skeleton's bones with this skeleton's count, so the
  // counts must match.
  for (CModelSkeleton* kin : skel->m_lineage)
    if (!kin || kin->m_bones.size() != boneCount) return ("a lineage skeleton with another transform count");
  return nullptr;
}

// Needs the group numbers from SkinGroups and the matrix numbers from Transforms. It produces one
// geoset per set that has vertices, each with three index lists over one shared vertex buffer.
void BuildGeosets(const Sets& sets, Skin* skin, CModelGeometry* geom) {
  const auto& remap = skin->remap;
  const auto& cmds = skin->cmds;
  const auto& seams = skin->seams;
  // Steps 16 to 18: vertices, index lists and geosets.
  std::vector<MdlGeoset> records;
  std::vector<std::array<HandleRec*, 3>> handles;
  for (auto& setPtr : sets) {
    ComboSet* set = setPtr.get();
    if (!set->vertexTotal) continue;
    const size_t bytes = size_t(set->vertexTotal) * set->stride;
    uint8_t* verts = static_cast<uint8_t*>(MemAlloc(bytes, MEM_FLAG_ZERO, __FILE__, __LINE__));
    uint32_t outIndex = 0;
    std::vector<uint32_t> groupCounts, transforms;
    for (Group& grp : set->groups) {
      if (!grp.flags) continue;
      groupCounts.push_back(grp.count);
      // The emitted groups name matrix numbers, not skeleton transform indices.
      for (uint32_t i = 0; i < grp.count; ++i) transforms.push_back(uint32_t(remap[grp.ids[i]].matrix));
      for (uint32_t c : grp.copies) {
        const CopyVertex& copy = set->copies[c];
        SrcGeoset& src = set->geosets[copy.geoset];
        ASSERT(outIndex + copy.count <= set->vertexTotal);
        uint8_t* dst = verts + size_t(outIndex) * set->stride;
        // Source data is read with the set's stride, so every geoset in a set must share it.
        std::memcpy(dst, src.geo->vertices.data() + size_t(copy.first) * set->stride,
                    size_t(copy.count) * set->stride);
        for (uint32_t k = 0; k < copy.count; ++k) {
          const uint32_t word = uint32_t(grp.index);
          std::memcpy(dst + size_t(k) * set->stride + kGroupWordOffset, &word, 4);
          // Records where each source vertex went, for the index lists below. A run of three from
          // vertex 5 placed at 20 maps 5, 6 and 7 to 20, 21 and 22.
          src.vertexRemap[copy.first + k] = outIndex + k;
        }
        if (copy.seamCmd >= 0) {
          const SeamCmd& cmd = cmds[uint32_t(copy.seamCmd)];
          // Every copy of a seam vertex shares its position and normal.
          std::memcpy(dst, seams[cmd.seam].position, 12);
          std::memcpy(dst + kNormalOffset, seams[cmd.seam].normal, 12);
          // These vertices were never copied, so without this their indices would still point at
          // output vertex 0.
          for (auto [g, v] : cmd.further) set->geosets[g].vertexRemap[v] = outIndex;
        }
        outIndex += copy.count;
      }
    }
    // The count actually written is used, because joined seam vertices can leave it below
    // vertexTotal.
    const uint32_t vertexCount = outIndex;
    uint16_t* lists[3] = {};
    uint32_t counts[3] = {};
    for (unsigned l = 0; l < 3; ++l) {
      if (!set->indexTotals[l]) continue;
      lists[l] = static_cast<uint16_t*>(MemAlloc(size_t(set->indexTotals[l]) * 2, 0, __FILE__, __LINE__));
      // Runs after all of the set's copies are placed, since an index may refer to any vertex of
      // its geoset.
      for (SrcGeoset& src : set->geosets)
        for (uint16_t i : src.geo->Indices(l)) lists[l][counts[l]++] = uint16_t(src.vertexRemap[i]);
      ASSERT(counts[l] == set->indexTotals[l]);
    }
    HandleRec* level0 = GrGeosetCreateGrouped(vertexCount, set->fvf, verts, counts[0], lists[0],
                                              uint32_t(groupCounts.size()), groupCounts.data(),
                                              uint32_t(transforms.size()), transforms.data(), 3);
    // An equal index count is taken to mean the same list as the level before, so the handle is
    // shared. The unused list is then handed to no create call and is freed here.
    HandleRec* level1 = counts[1] == counts[0] ? HandleDuplicate(level0)
                                               : GrGeosetCreateWithIndices(level0, counts[1], lists[1], 1);
    if (counts[1] == counts[0]) MemFree(lists[1]);
    HandleRec* level2 = counts[2] == counts[1] ? HandleDuplicate(level1)
                                               : GrGeosetCreateWithIndices(level0, counts[2], lists[2], 1);
    if (counts[2] == counts[1]) MemFree(lists[2]);
    handles.push_back({level0, level1, level2});
    MdlGeoset rec;
    rec.material = uint16_t(set->resultMtl);
    for (unsigned l = 0; l < 3; ++l) rec.indexCounts[l] = counts[l];
    rec.vertexCount = vertexCount;
    rec.fvf = set->fvf;
    rec.stride = set->stride;
    // The sizes and the geoset creation come before the vectors are moved into the record.
    rec.groupCount = uint32_t(groupCounts.size());
    rec.transformTotal = uint32_t(transforms.size());
    rec.groupCounts = std::move(groupCounts);
    rec.transforms = std::move(transforms);
    records.push_back(std::move(rec));
  }
  const size_t geoCount = records.size();
  geom->m_grGeosets.assign(3 * geoCount, nullptr);
  // Handles are stored level by level: with two geosets, geoset 1 at level 2 is entry 2 * 2 + 1 =
  // 5.
  for (size_t k = 0; k < geoCount; ++k)
    for (unsigned l = 0; l < 3; ++l) geom->m_grGeosets[l * geoCount + k] = handles[k][l];
  geom->m_geosets = std::move(records);
}

// Call after Transforms has succeeded: it relies on that function's count checks and moves the
// action points out of skin.
void RewriteSkeleton(CModelSkeleton* skel, Skin* skin) {
  const auto& remap = skin->remap;
  // Keeps the old count, since remap is indexed by old transform numbers and m_bones shrinks
  // below.
  const uint32_t boneCount = uint32_t(skel->m_bones.size());
  // Step 12: the skeleton and its lineage take the kept transforms; each
  // skeleton's arrays are its own copy's.
  auto rewrite = [&](CModelSkeleton* s) {
    std::vector<MdlBone> bones;
    for (uint32_t b = 0; b < boneCount; ++b) {
      if (remap[b].newIndex < 0) continue;
      MdlBone bone = s->m_bones[b];
      // Lineage skeletons keep their other bone fields but take this skeleton's pivot.
      std::memcpy(bone.pivot, skel->m_bones[b].pivot, sizeof bone.pivot);
      bone.flags = remap[b].flags;
      bones.push_back(bone);
    }
    s->m_bones = std::move(bones);
    for (MdlDeformer& d : s->m_deformers) {
      for (uint32_t i = 0; i < d.count; ++i) {
        uint32_t& id = s->m_words[d.bones + i];
        // Deformer ids are one-based with 0 for none. Id 5 whose transform moved to index 2
        // becomes 3; a pruned or out-of-range id becomes 0.
        id = id && id <= boneCount && remap[id - 1].newIndex >= 0 ? uint32_t(remap[id - 1].newIndex) + 1 : 0;
      }
    }
    s->m_fileFlags &= ~uint32_t(MDL_SKEL_FLAG_IMPOSTOR);  // bone flags are stack codes now
  };
  // The lineage goes first because rewrite reads pivots from skel by old index, and skel's own
  // rewrite compacts that array.
  for (CModelSkeleton* kin : skel->m_lineage) rewrite(kin);
  rewrite(skel);
  skel->m_actionPoints = std::move(skin->actionPoints);
  // The low byte takes the stack depth left after the last transform; the higher bits are kept.
  skel->m_finalPops = int32_t((uint32_t(skel->m_finalPops) & ~0xFFu) | uint32_t(skin->stack.size()));
}

}  // namespace MdlCombine
