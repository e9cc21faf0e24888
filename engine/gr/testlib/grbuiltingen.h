// Tests: the generator of built-in program materials (the post-processing
// passes, the water). A module keeps, in its *_builtin.cpp, each program's
// assembly text next to its tokens and each material as an "AMAT" byte array;
// between the lines "// --- generated ---" and "// --- end generated ---" the
// file is what Section() writes. Generate() rebuilds the tokens (pixel programs
// with d3d9ps::Assemble; vertex programs, which have no assembler, by the
// small reader below of d3d9vs::Print's own text, which the text must equal)
// and the materials (CAmatTestBuilder and dx9sb), so that a test compares them
// with the committed arrays and, when they differ, writes the new file.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/gr/dx9/dx9shaderbinary_testbuild.h"
#include "engine/gr/testlib/gramat.h"
#include "platform/d3d9/d3d9pshader.h"
#include "platform/d3d9/d3d9vshader.h"

namespace builtingen {

struct ProgramText {
  const char* name;  // "vsHalf": arrays kVsHalfText and kVsHalfTokens
  const char* text;
};

using Constants = std::vector<std::pair<std::string, uint32_t>>;  // name, register (count << 16 | register for several)

// Render states by state number (written as a block of two mask words and the
// values in state order) and the sampler states every texture gets.
using States = std::vector<std::pair<uint32_t, uint32_t>>;

struct PassDesc {
  uint32_t vs, ps;  // program indices
  Constants vsConstants, psConstants;
  std::vector<uint32_t> textures;  // material texture indices, sampler order
  States render;
  uint32_t flags = 0;  // pass flags (1: cull counter-clockwise faces, 2: clockwise)
};

struct MaterialDesc {
  std::string array;    // "kDownsampleAmat"
  std::string comment;  // one line
  uint32_t textureCount = 1;
  uint32_t sortClass = 1;
  std::vector<PassDesc> passes;
  // Per texture, the sampler state block; none: LinearClampSampler() for all.
  std::vector<std::vector<uint32_t>> samplers;
  // The lowest pixel program version of the technique (0x0101: ps_1_1).
  uint16_t psMin = 0x0200;
};

struct Generated {
  std::string errors;
  std::vector<std::vector<uint32_t>> tokens;  // per program
  std::vector<std::string> materials;         // per material
};

// Bilinear, clamped: ADDRESSU, ADDRESSV 3; MAGFILTER, MINFILTER 2.
inline std::vector<uint32_t> LinearClampSampler() {
  return {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6), 3, 3, 2, 2};
}
// Bilinear, repeated: ADDRESSU, ADDRESSV 1; MAGFILTER, MINFILTER 2.
inline std::vector<uint32_t> LinearWrapSampler() {
  return {(1u << 1) | (1u << 2) | (1u << 5) | (1u << 6), 1, 1, 2, 2};
}

inline std::vector<uint32_t> StateBlock(const States& states) {
  uint32_t mask[2] = {};
  std::vector<uint32_t> values;
  for (uint32_t s = 0; s < 64; ++s)
    for (const auto& [state, value] : states)
      if (state == s) {
        mask[s / 32] |= 1u << (s % 32);
        values.push_back(value);
      }
  std::vector<uint32_t> block = {mask[0], mask[1]};
  block.insert(block.end(), values.begin(), values.end());
  return block;
}

// --- the reader of vertex program text in d3d9vs::Print's form

inline bool ParseRegister(const std::string& s, bool dst, uint32_t* token, std::string* error) {
  std::string r = s;
  bool neg = false;
  if (!dst && !r.empty() && r[0] == '-') {
    neg = true;
    r = r.substr(1);
  }
  std::string suffix;
  if (size_t dot = r.find('.'); dot != std::string::npos) {
    suffix = r.substr(dot + 1);
    r = r.substr(0, dot);
  }
  uint32_t type = 0, index = 0;
  auto number = [&](size_t from) { index = uint32_t(std::stoul(r.substr(from))); };
  if (r == "oPos") {
    type = d3d9vs::kRastOut;
  } else if (r == "oFog") {
    type = d3d9vs::kRastOut;
    index = 1;
  } else if (r.rfind("oT", 0) == 0) {
    type = d3d9vs::kTexOut;
    number(2);
  } else if (r.rfind("oD", 0) == 0) {
    type = d3d9vs::kAttrOut;
    number(2);
  } else if (r[0] == 'r' || r[0] == 'v' || r[0] == 'c') {
    type = r[0] == 'r' ? d3d9vs::kTemp : r[0] == 'v' ? d3d9vs::kInput : d3d9vs::kConst;
    number(1);
  } else {
    *error += "register " + s + "\n";
    return false;
  }
  uint32_t t = 0x80000000u | (type & 7) << 28 | ((type >> 3) & 3) << 11 | index;
  auto comp = [](char c) { return c == 'x' ? 0u : c == 'y' ? 1u : c == 'z' ? 2u : 3u; };
  if (dst) {
    uint32_t mask = suffix.empty() ? 0xF : 0;
    for (char c : suffix) mask |= 1u << comp(c);
    t |= mask << 16;
  } else {
    uint32_t swizzle = 0xE4;
    if (!suffix.empty()) {
      if (suffix.size() != 4) {
        *error += "swizzle " + s + " (four components)\n";
        return false;
      }
      swizzle = 0;
      for (uint32_t k = 0; k < 4; ++k) swizzle |= comp(suffix[k]) << (2 * k);
    }
    t |= swizzle << 16 | (neg ? 1u << 24 : 0u);
  }
  *token = t;
  return true;
}

inline bool ReadVertexText(const std::string& text, std::vector<uint32_t>* tokens,
                           std::string* error) {
  static const std::pair<const char*, uint32_t> kOps[] = {
      {"mov", 1}, {"add", 2}, {"sub", 3}, {"mad", 4}, {"mul", 5}, {"rcp", 6},
      {"rsq", 7}, {"dp3", 8}, {"dp4", 9}, {"min", 10}, {"max", 11}, {"slt", 12},
      {"sge", 13}, {"frc", 19}, {"m4x4", 20}, {"m4x3", 21}, {"m3x3", 23}};
  std::istringstream in(text);
  std::string line;
  tokens->clear();
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line == "vs_1_1") {
      tokens->push_back(0xFFFE0101u);
      continue;
    }
    if (line == "end") {
      tokens->push_back(0x0000FFFFu);
      continue;
    }
    std::string op = line.substr(0, line.find(' '));
    std::string rest = line.size() > op.size() ? line.substr(op.size() + 1) : "";
    std::vector<std::string> args;
    std::stringstream ss(rest);
    for (std::string a; std::getline(ss, a, ',');) {
      while (!a.empty() && a[0] == ' ') a.erase(0, 1);
      args.push_back(a);
    }
    uint32_t t = 0;
    if (op.rfind("dcl_", 0) == 0) {
      unsigned usage = 0, index = 0;
      if (sscanf(op.c_str(), "dcl_%u_%u", &usage, &index) != 2 || args.size() != 1 ||
          !ParseRegister(args[0], true, &t, error)) {
        *error += "line " + line + "\n";
        return false;
      }
      tokens->insert(tokens->end(), {31u, 0x80000000u | usage | index << 16, t});
      continue;
    }
    if (op == "def") {
      if (args.size() != 5 || !ParseRegister(args[0], true, &t, error)) {
        *error += "line " + line + "\n";
        return false;
      }
      tokens->insert(tokens->end(), {81u, t});
      for (size_t k = 1; k < 5; ++k) tokens->push_back(std::bit_cast<uint32_t>(std::stof(args[k])));
      continue;
    }
    uint32_t code = 0;
    for (const auto& [name, value] : kOps)
      if (op == name) code = value;
    if (!code || args.empty()) {
      *error += "line " + line + "\n";
      return false;
    }
    tokens->push_back(code);
    for (size_t k = 0; k < args.size(); ++k) {
      if (!ParseRegister(args[k], k == 0, &t, error)) return false;
      tokens->push_back(t);
    }
  }
  return true;
}

// --- building

inline Generated Generate(const ProgramText* programs, uint32_t count,
                          const std::vector<MaterialDesc>& materials) {
  Generated g;
  g.tokens.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string text = programs[i].text;
    std::string error;
    if (text.rfind("vs_", 0) == 0) {
      if (!ReadVertexText(text, &g.tokens[i], &error)) {
        g.errors += std::string(programs[i].name) + ": " + error;
        continue;
      }
      const std::string printed = d3d9vs::Print(g.tokens[i].data(), g.tokens[i].size());
      if (printed != text)
        g.errors += std::string(programs[i].name) + ": the text is not the printer's:\n" + printed;
      d3d9vs::Program decoded;
      if (!d3d9vs::Decode(g.tokens[i].data(), g.tokens[i].size(), &decoded, &error))
        g.errors += std::string(programs[i].name) + ": " + error + "\n";
    } else {
      if (!d3d9ps::Assemble(text, &g.tokens[i], &error)) {
        g.errors += std::string(programs[i].name) + ": " + error + "\n";
        continue;
      }
      d3d9ps::Program decoded;
      if (!d3d9ps::Decode(g.tokens[i].data(), g.tokens[i].size(), &decoded, &error))
        g.errors += std::string(programs[i].name) + ": " + error + "\n";
    }
  }
  for (const MaterialDesc& m : materials) {
    dx9sb::Block block;
    for (uint32_t t = 0; t < m.textureCount; ++t)
      block.textures.push_back(
          {t, t < m.samplers.size() ? m.samplers[t] : LinearClampSampler()});
    // One technique, named for the lowest quality level ("l..."), so that
    // every level takes it: ps_2_0 and vs_1_1.
    dx9sb::Technique technique{"low20", m.psMin, 0x0101, {}};
    // One block program per (program, constant table) in first use order.
    std::vector<std::pair<uint32_t, Constants>> used;
    auto index = [&](uint32_t program, const Constants& constants) {
      for (size_t k = 0; k < used.size(); ++k)
        if (used[k].first == program && used[k].second == constants) return uint32_t(k);
      used.push_back({program, constants});
      dx9sb::Program p;
      p.tokens = program < count ? g.tokens[program] : std::vector<uint32_t>{};
      // A register word with a count in its high half (a matrix) is kept.
      for (const auto& [name, reg] : constants)
        p.constants.push_back({name, reg >> 16 ? reg : 1u << 16 | reg});
      block.programs.push_back(p);
      return uint32_t(used.size() - 1);
    };
    for (const PassDesc& d : m.passes) {
      dx9sb::Pass pass;
      pass.render = StateBlock(d.render);
      pass.textures = d.textures;
      pass.pixel = index(d.ps, d.psConstants);
      pass.vertex = index(d.vs, d.vsConstants);
      pass.flags = d.flags;
      technique.passes.push_back(pass);
    }
    block.techniques = {technique};
    const std::vector<uint8_t> dx9s = block.Build().bytes;
    std::vector<AmatTestLayer> layers;
    for (uint32_t t = 0; t < m.textureCount; ++t)
      layers.push_back({t ? 13u : 0u, 0, -1, 0, int32_t(t)});
    g.materials.push_back(
        CAmatTestBuilder()
            .Block("GRMT", CAmatTestBuilder::Settings(1, uint8_t(m.textureCount), 0,
                                                      uint8_t(m.sortClass)))
            .Block("GRSN", CAmatTestBuilder::Layers(layers))
            .Block("DX9S", std::string(dx9s.begin() + 8, dx9s.end()))
            .Bytes());
  }
  return g;
}

// --- writing

inline std::string ArrayName(const char* program, const char* what) {
  std::string s = std::string("k") + program;
  s[1] = char(toupper(s[1]));
  return s + what;
}

// The generated section: texts, tokens and materials.
inline std::string Section(const ProgramText* programs, uint32_t count,
                           const std::vector<MaterialDesc>& materials, const Generated& g) {
  std::string s = "// --- generated ---\n";
  char buf[64];
  for (uint32_t i = 0; i < count; ++i) {
    s += "\n// " + std::string(programs[i].name) + "\n";
    s += "constexpr char " + ArrayName(programs[i].name, "Text") + "[] =\n";
    std::istringstream in(programs[i].text);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    for (size_t k = 0; k < lines.size(); ++k)
      s += "    \"" + lines[k] + "\\n\"" + (k + 1 == lines.size() ? ";\n" : "\n");
    s += "constexpr uint32_t " + ArrayName(programs[i].name, "Tokens") + "[] = {";
    for (size_t k = 0; k < g.tokens[i].size(); ++k) {
      s += k % 6 == 0 ? "\n    " : " ";
      snprintf(buf, sizeof buf, "0x%08X,", g.tokens[i][k]);
      s += buf;
    }
    s += "\n};\n";
  }
  for (size_t m = 0; m < materials.size(); ++m) {
    const std::string& bytes = g.materials[m];
    s += "\n// " + materials[m].comment + " (" + std::to_string(bytes.size()) + " bytes: header,\n";
    s += "// settings, layers, then the \"DX9S\" block)\n";
    s += "constexpr uint8_t " + materials[m].array + "[] = {";
    for (size_t k = 0; k < bytes.size(); ++k) {
      s += k % 12 == 0 ? "\n    " : " ";
      snprintf(buf, sizeof buf, "0x%02X,", uint8_t(bytes[k]));
      s += buf;
    }
    s += "\n};\n";
  }
  return s + "\n// --- end generated ---\n";
}

// The committed file with its generated section replaced.
inline std::string Splice(const std::string& path, const std::string& section) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string file = ss.str();
  const size_t begin = file.find("// --- generated ---\n");
  const std::string endMark = "// --- end generated ---\n";
  const size_t end = file.find(endMark);
  if (begin == std::string::npos || end == std::string::npos) return section;
  return file.substr(0, begin) + section + file.substr(end + endMark.size());
}

}  // namespace builtingen
