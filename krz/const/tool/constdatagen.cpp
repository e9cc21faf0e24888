// Turns the game data tables into a C++ source of byte arrays. Each table is
// count x width bytes of fixed-width records. When the data folder holds
// "<name>.bin" (the real data) that file is used and must have exactly that
// size; otherwise the table is a placeholder: zero except for the values the
// description gives.
//
// Description lines (blank lines and text after '#' are ignored):
//   table <name> <count> <width>
//   set <name> <record> <byte> <u8|u16|u32|f32> <value>...   consecutive fields
//   fill <name> <byte> <u8|u16|u32> <first> <step>       every record, value
//                                                        first + step * record
//   text <name> <record> <byte> <text>                   ASCII bytes
//   repeat <name> <record> <byte> <times> <u8>...        the bytes given, laid
//                                                        times over end to end
//   names <name> <prefix>                                every record: the
//                                                        UTF-16 text prefix + record
//
// Usage: constdatagen <description> <data folder> <output source>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Table {
  unsigned count = 0;
  unsigned width = 0;
  std::vector<uint8_t> bytes;
};

unsigned FieldBytes(const std::string& type) {
  return type == "u8" ? 1 : type == "u16" ? 2 : (type == "u32" || type == "f32") ? 4 : 0;
}

bool Store(Table& t, unsigned record, unsigned byte, unsigned size, uint64_t value) {
  if (record >= t.count || byte + size > t.width) return false;
  for (unsigned i = 0; i < size; ++i)
    t.bytes[size_t(record) * t.width + byte + i] = uint8_t(value >> (8 * i));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: constdatagen <description> <data folder> <output source>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "constdatagen: cannot read %s\n", argv[1]);
    return 1;
  }
  std::map<std::string, Table> tables;
  std::string line;
  unsigned lineNo = 0;
  auto fail = [&](const char* why) {
    fprintf(stderr, "%s:%u: %s: %s\n", argv[1], lineNo, why, line.c_str());
    return 1;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::string text = line.substr(0, line.find('#'));
    std::istringstream words(text);
    std::string op, name;
    if (!(words >> op)) continue;
    if (!(words >> name)) return fail("missing table name");
    if (op == "table") {
      Table t;
      if (!(words >> t.count >> t.width) || !t.count || !t.width) return fail("bad table");
      if (tables.count(name)) return fail("table given twice");
      t.bytes.assign(size_t(t.count) * t.width, 0);
      tables[name] = std::move(t);
      continue;
    }
    auto found = tables.find(name);
    if (found == tables.end()) return fail("unknown table");
    Table& t = found->second;
    if (op == "set") {
      unsigned record, byte;
      std::string type;
      if (!(words >> record >> byte >> type) || !FieldBytes(type)) return fail("bad set");
      unsigned n = 0;
      for (std::string word; words >> word; ++n, byte += FieldBytes(type)) {
        uint64_t value = 0;
        size_t used = 0;
        try {
          if (type == "f32") {
            float f = std::stof(word, &used);
            uint32_t bits;
            memcpy(&bits, &f, 4);
            value = bits;
          } else {
            value = std::stoull(word, &used, 0);
          }
        } catch (const std::exception&) {
          used = 0;
        }
        if (used != word.size()) return fail("bad number");
        if (!Store(t, record, byte, FieldBytes(type), value)) return fail("outside the record");
      }
      if (!n) return fail("no value");
    } else if (op == "fill") {
      unsigned byte;
      std::string type;
      int64_t first, step;
      if (!(words >> byte >> type >> first >> step) || !FieldBytes(type)) return fail("bad fill");
      for (unsigned r = 0; r < t.count; ++r)
        if (!Store(t, r, byte, FieldBytes(type), uint64_t(first + step * int64_t(r))))
          return fail("outside the record");
    } else if (op == "repeat") {
      unsigned record, byte, times;
      if (!(words >> record >> byte >> times)) return fail("bad repeat");
      std::vector<uint8_t> run;
      for (unsigned value; words >> value;) {
        if (value > 255) return fail("bad number");
        run.push_back(uint8_t(value));
      }
      if (run.empty() || words.fail() != words.eof()) return fail("bad repeat");
      for (unsigned k = 0; k < times; ++k)
        for (uint8_t value : run)
          if (!Store(t, record, byte++, 1, value)) return fail("outside the record");
    } else if (op == "text") {
      unsigned record, byte;
      std::string value;
      if (!(words >> record >> byte >> value)) return fail("bad text");
      for (size_t i = 0; i < value.size(); ++i)
        if (!Store(t, record, byte + unsigned(i), 1, uint8_t(value[i])))
          return fail("outside the record");
    } else if (op == "names") {
      std::string prefix;
      if (!(words >> prefix)) return fail("bad names");
      for (unsigned r = 0; r < t.count; ++r) {
        std::string value = prefix + std::to_string(r);
        if (2 * (value.size() + 1) > t.width) return fail("name does not fit the record");
        for (size_t i = 0; i < value.size(); ++i)
          Store(t, r, unsigned(2 * i), 2, uint8_t(value[i]));
      }
    } else {
      return fail("unknown operation");
    }
  }
  std::ostringstream src;
  src << "// Generated by constdatagen from the game data description; do not edit.\n"
         "#include <cstdint>\n\n";
  for (auto& [name, t] : tables) {
    std::string real = std::string(argv[2]) + "/" + name + ".bin";
    std::ifstream data(real, std::ios::binary);
    if (data) {
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(data)),
                                 std::istreambuf_iterator<char>());
      if (bytes.size() != t.bytes.size()) {
        fprintf(stderr, "constdatagen: %s holds %zu bytes; the table needs %u x %u\n",
                real.c_str(), bytes.size(), t.count, t.width);
        return 1;
      }
      t.bytes = std::move(bytes);
    }
    // Trailing zero bytes are left to the initialiser.
    size_t used = t.bytes.size();
    while (used && !t.bytes[used - 1]) --used;
    src << "extern const uint8_t g_constData_" << name << "[" << t.bytes.size() << "];\n"
        << "alignas(4) const uint8_t g_constData_" << name << "[" << t.bytes.size() << "] = {";
    for (size_t i = 0; i < used; ++i) src << (i % 32 ? "" : "\n") << unsigned(t.bytes[i]) << ",";
    src << "};\n";
  }
  std::ofstream out(argv[3], std::ios::trunc);
  out << src.str();
  if (!out) {
    fprintf(stderr, "constdatagen: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
