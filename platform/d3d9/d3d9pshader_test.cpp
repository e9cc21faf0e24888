// Pixel program decoding and validation: each version's opcode table, register
// files, limits and the texture opcodes this back end refuses.
#include "platform/d3d9/d3d9pshader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the pixel program decoder short assembly texts, which Assemble turns into tokens before
// Decode accepts or refuses them. Two tables hold accepted and refused programs; the other tests
// damage a token stream by hand, look at fields of the decoded Program and send a stream through
// Print and back. The check that a text assembles is non-fatal: a failure is reported with the
// text, and the test goes on with whatever tokens came back.
std::vector<uint32_t> Asm(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(d3d9ps::Assemble(text, &tokens, &error)) << error << "\n" << text;
  return tokens;
}

// The result is Decode's verdict alone. A text that does not assemble fails the test through Asm,
// whatever is returned here.
bool Decodes(const std::string& text, d3d9ps::Program* program, std::string* error) {
  std::vector<uint32_t> tokens = Asm(text);
  return d3d9ps::Decode(tokens.data(), tokens.size(), program, error);
}

// Each copy ends in a newline, so another instruction can be appended directly, as the sincos case
// does.
std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line + "\n";
  return s;
}

// The text is a std::string because some cases are joined at run time with Repeat; the label only
// serves failure messages.
struct Case {
  const char* what;
  std::string text;
};

TEST(D3d9PsDecode, AcceptsEachVersionsPrograms) {
  // Some texts sit exactly on a limit that the refused table oversteps by one: 8 adds in 1.1
  // against 9, and 64 in 2.0 against 65. The def before the 8 adds shows that it takes no
  // arithmetic slot. Several texts also read temporaries that nothing wrote (r1 in the first), and
  // the 64 adds never write oC0, so a stricter decoder would fail here.
  const Case cases[] = {
      {"1.1 texture ops and arithmetic",
       "ps_1_1\ntex t0\ntexbem t1, t0\ntexcoord t2\ntexkill t3\n"
       "mul r0.rgb, t1, v0\n+add r0.a, 1-t0.a, c7_bias\ncnd r0, r0.a, r0, r1\nlrp_sat r0, c0, r0, t2_bx2"},
      {"1.1 matrix sequences", "ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\n"
                              "texm3x3vspec t3, t0_bx2\nmov r0, t3"},
      {"1.1 3x3 specular reflection", "ps_1_1\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3spec t3, t0, c0\nmov r0, t3"},
      {"1.1 2x2 lookup", "ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov_x2 r0, t2"},
      {"1.1 register pair", "ps_1_1\ntexreg2ar t1, t0\ntexreg2gb t2, t1\nmov_d2 r0, t2"},
      {"1.2 dp4 and cmp", "ps_1_2\ntex t0\ndp4 r1, t0, c1\ncmp r0, r1, t0, -c2"},
      {"1.1 def and a full arithmetic budget", "ps_1_1\ndef c0, 1, 0.5, 0, 1\n" + Repeat("add r0, r0, c0", 8)},
      {"1.4 two phases", "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1_dz\nbem r2.xy, r0, c0\n"
                        "phase\ntexld r2, r2\ntexld r3, t2_dw\nmul_x8 r0.rgb, r2, v0\n+mov_sat r0.a, r3.a"},
      {"1.4 without phase", "ps_1_4\ntexld r4, t5\nmad_d8 r0, r4, c7, v1_x2"},
      {"2.0 lookups and outputs",
       "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ndcl_cube s15\ntexld r0, t0, s0\ntexldp r1, t0, s15\n"
       "texldb r2, r0, s0\ntexkill t0\nmul r0, r0, v0\nmov oC0, r0\nmov oDepth, r1.x"},
      {"2.0 macros", "ps_2_0\ndef c31, 1, 0, 0, 0\nsincos r0.xy, r1.x, c0, c1\nnrm r2, c2\ndp2add r3, c3, c4, c5.x\n"
                     "m4x4 r4, c6, c7\npow r5, c8.x, c9.x\ncrs r6.xyz, c10, c11\nmov_pp_sat r11, -c12\nmov oC0, r11"},
      {"2.0 full arithmetic budget", "ps_2_0\n" + Repeat("add r0, r0, c0", 64)},
  };
  for (const Case& c : cases) {
    d3d9ps::Program p;
    std::string error;
    EXPECT_TRUE(Decodes(c.text, &p, &error)) << c.what << ": " << error;
  }
}

TEST(D3d9PsDecode, RefusesWhatEachVersionRefuses) {
  // Every text must still assemble, so Assemble has to encode what Decode refuses, such as ps_3_0,
  // r12 or oC1. Any refusal satisfies the loop below, so a new text should break just the rule its
  // label names. In the sincos case, 8 macros of 8 slots fill the 64 and the final mov is the
  // 65th. A colour read before the phase marker is refused, though the accepted table reads v1 in
  // a 1.4 program without a marker, so the rule depends on a marker that comes later.
  const Case cases[] = {
      // Versions and opcodes.
      {"ps_3_0", "ps_3_0\nmov oC0, c0"},
      {"ps_1_0", "ps_1_0\nmov r0, c0"},
      {"rcp in 1.1", "ps_1_1\nrcp r0, c0"},
      {"dp4 in 1.1", "ps_1_1\ndp4 r0, c0, c1"},
      {"cmp in 1.1", "ps_1_1\ncmp r0, c0, c1, c2"},
      {"cnd in 2.0", "ps_2_0\ncnd r0, c0, c1, c2"},
      {"texbem in 1.4", "ps_1_4\ntexbem t1, t0"},
      {"bem in 1.3", "ps_1_3\nbem r0.xy, r0, c0"},
      // The texture opcodes this back end does not translate.
      {"texreg2rgb", "ps_1_2\ntexreg2rgb t1, t0"},
      {"texdp3", "ps_1_2\ntex t0\ntexdp3 t1, t0"},
      {"texdp3tex", "ps_1_3\ntex t0\ntexdp3tex t1, t0"},
      {"texm3x3", "ps_1_3\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0"},
      {"texm3x2depth", "ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0"},
      {"texdepth", "ps_1_4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5"},
      // Register files.
      {"r2 in 1.1", "ps_1_1\nmov r2, c0"},
      {"c8 in 1.3", "ps_1_3\nmov r0, c8"},
      {"t4 in 1.1", "ps_1_1\ntex t4"},
      {"v2 in 1.1", "ps_1_1\nmov r0, v2"},
      {"r6 in 1.4", "ps_1_4\nmov r6, c0"},
      {"t6 in 1.4", "ps_1_4\ntexld r0, t6"},
      {"t as an arithmetic source in 1.4", "ps_1_4\nmov r0, t0"},
      {"v before the phase in 1.4", "ps_1_4\nmov r0, v0\nphase\nmov r0, r0"},
      {"r12 in 2.0", "ps_2_0\nmov r12, c0"},
      {"c32 in 2.0", "ps_2_0\nmov r0, c32"},
      {"s16 in 2.0", "ps_2_0\ndcl_2d s16"},
      {"oC1 in 2.0", "ps_2_0\nmov oC1, c0"},
      {"undeclared sampler", "ps_2_0\ndcl t0\ntexld r0, t0, s0"},
      {"undeclared coordinate", "ps_2_0\ndcl_2d s0\ntexld r0, t0, s0"},
      {"undeclared colour", "ps_2_0\nmov r0, v0"},
      {"oDepth by add", "ps_2_0\nadd oDepth, c0, c1"},
      {"def beyond c7 in 1.1", "ps_1_1\ndef c8, 1, 1, 1, 1"},
      {"def twice", "ps_2_0\ndef c0, 1, 1, 1, 1\ndef c0, 0, 0, 0, 0"},
      {"sampler declared twice", "ps_2_0\ndcl_2d s0\ndcl_cube s0"},
      // Limits.
      {"9 arithmetic in 1.1", "ps_1_1\n" + Repeat("add r0, r0, c0", 9)},
      {"5 texture in 1.3", "ps_1_3\ntex t0\ntex t1\ntex t2\ntex t3\ntexkill t0"},
      {"9 arithmetic in a 1.4 phase", "ps_1_4\n" + Repeat("add r0, r0, c0", 9)},
      {"7 lookups in a 1.4 phase", "ps_1_4\n" + Repeat("texld r0, t0", 7)},
      {"65 arithmetic in 2.0", "ps_2_0\n" + Repeat("add r0, r0, c0", 65)},
      {"33 texture in 2.0", "ps_2_0\ndcl_2d s0\n" + Repeat("texld r0, r0, s0", 33)},
      {"sincos counts 8 in 2.0", "ps_2_0\n" + Repeat("sincos r0.xy, r1.x, c0, c1", 8) + "mov r0, c0"},
      // Ordering and form.
      {"tex after arithmetic in 1.1", "ps_1_1\nmov r0, c0\ntex t0"},
      {"texture from a later stage", "ps_1_1\ntexbem t0, t1"},
      {"stage written twice", "ps_1_1\ntex t0\ntex t0"},
      {"matrix pad without lookup", "ps_1_1\ntex t0\ntexm3x2pad t1, t0\nmov r0, t1"},
      {"matrix lookup without pads", "ps_1_1\ntex t0\ntexm3x3tex t1, t0"},
      {"two phases", "ps_1_4\nphase\nphase"},
      {"bem in the second phase", "ps_1_4\nphase\nbem r0.xy, r0, c0"},
      {"co-issue first", "ps_1_1\n+mov r0.a, c0"},
      {"co-issue writing one component twice", "ps_1_1\nmov r0, c0\n+mov r0.a, c1"},
      {"co-issue in 2.0", "ps_2_0\nmov r0.rgb, c0\n+mov r0.a, c1"},
      {"x8 in 1.1", "ps_1_1\nmov_x8 r0, c0"},
      {"shift in 2.0", "ps_2_0\nmov_x2 r0, c0"},
      {"_x2 source in 1.1", "ps_1_1\nmov r0, c0_x2"},
      {"abs source in 1.4", "ps_1_4\nmov r0, abs(c0)"},
      {"bias source in 2.0", "ps_2_0\nmov r0, c0_bias"},
      {"_dz on arithmetic", "ps_1_4\nmov r0, c0_dz"},
      {"sampler swizzled", "ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0.x"},
      {"sincos into .z", "ps_2_0\nsincos r0.z, r1.x, c0, c1"},
  };
  for (const Case& c : cases) {
    d3d9ps::Program p;
    std::string error;
    // The tokens stay in a local instead of going through Decodes, because the failure message
    // prints them.
    std::vector<uint32_t> tokens = Asm(c.text);
    EXPECT_FALSE(d3d9ps::Decode(tokens.data(), tokens.size(), &p, &error))
        << c.what << "\n" << d3d9ps::Print(tokens.data(), tokens.size());
    // The string is new for each case, so text in it can only come from this refusal.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(D3d9PsDecode, RefusesMalformedStreams) {
  // This stream is the base for each edit below. Token 0 is the version and token 1 the
  // instruction token of the first dcl, which the edits at index 1 change.
  std::vector<uint32_t> good = Asm("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0");
  d3d9ps::Program p;
  std::string error;
  // Fatal, since the refusals below mean something only if the unedited stream is accepted.
  ASSERT_TRUE(d3d9ps::Decode(good.data(), good.size(), &p, &error)) << error;
  // Every truncation is refused, never read past.
  for (size_t n = 0; n < good.size(); ++n) {
    // Lengths run from 0 to one short of the end token. Copying the prefix into its own vector
    // puts a read past n outside that vector's elements.
    std::vector<uint32_t> cut(good.begin(), good.begin() + long(n));
    EXPECT_FALSE(d3d9ps::Decode(cut.data(), cut.size(), &p, &error)) << n;
  }
  std::vector<uint32_t> bad = good;
  // Bits 24-27 count the tokens that follow the instruction token, 2 for a dcl. With 3, the next
  // instruction's token would be counted as part of the dcl.
  bad[1] = (bad[1] & ~0x0F000000u) | 3u << 24;  // dcl with a wrong length
  EXPECT_FALSE(d3d9ps::Decode(bad.data(), bad.size(), &p, &error));
  // Starting again from the good stream keeps each edit on its own.
  bad = good;
  bad[1] |= 0x10000000u;  // predicated
  EXPECT_FALSE(d3d9ps::Decode(bad.data(), bad.size(), &p, &error));
  bad = good;
  // The low half 0xFFFE marks a comment and bits 16-30 give its length, here 2, so the next two
  // tokens are its body and must not be read as instructions.
  bad.insert(bad.begin() + 1, {0x0002FFFEu, 0x12345678u, 0xFFFFFFFFu});  // a comment is skipped
  EXPECT_TRUE(d3d9ps::Decode(bad.data(), bad.size(), &p, &error)) << error;
  bad = good;
  // The length field here is 0x7FFF, or 32767 tokens, so it has to be checked against what is left
  // of the stream.
  bad.insert(bad.begin() + 1, 0x7FFFFFFEu);  // a comment longer than the stream
  EXPECT_FALSE(d3d9ps::Decode(bad.data(), bad.size(), &p, &error));
}

TEST(D3d9PsDecode, RecordsWhatTheTranslatorNeeds) {
  // Both programs decode into this one object, and the exact values expected of the second hold
  // only if Decode clears what the first left.
  d3d9ps::Program p;
  std::string error;
  ASSERT_TRUE(Decodes("ps_2_0\ndcl t0.xy\ndcl_2d s1\ndcl_cube s3\ntexld r0, t0, s3\ntexldp r1, t0, s1\n"
                      "mov oDepth, r0.x\nmov oC0, r1",
                      &p, &error))
      << error;
  EXPECT_EQ(p.samplers[1], d3d9ps::kSampler2D);
  EXPECT_EQ(p.samplers[3], d3d9ps::kSamplerCube);
  // Lookups read s1 and s3: 1 << 1 | 1 << 3 = 0xA.
  EXPECT_EQ(p.samplersUsed, 0xAu);
  EXPECT_EQ(p.texMasks[0], 0x3u);
  EXPECT_TRUE(p.writesDepth);
  // Two lookups and two movs; the three dcl lines are not in the code. Fatal because code[1], the
  // texldp, is indexed next.
  ASSERT_EQ(p.code.size(), 4u);
  EXPECT_EQ(p.code[1].controls, 1u);
  EXPECT_EQ(p.textureSlots, 2u);

  ASSERT_TRUE(Decodes("ps_1_1\ndef c1, 0.5, 0, 0, 1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\n"
                      "mul_x2_sat r0.rgb, t2, c1\n+mov r0.a, 1-t0_bias.b",
                      &p, &error))
      << error;
  EXPECT_EQ(p.samplersUsed, 0x5u);  // the pad samples nothing
  ASSERT_EQ(p.defs.size(), 1u);
  EXPECT_EQ(p.defs[0].value[0], 0.5f);
  // The def is kept apart from the code, so tex, the pad and the matrix lookup are 0 to 2, the mul
  // 3 and the co-issued mov 4.
  const d3d9ps::Instruction& mul = p.code[3];
  EXPECT_TRUE(mul.dst.saturate);
  EXPECT_EQ(mul.dst.shift, 1);
  const d3d9ps::Instruction& mov = p.code[4];
  EXPECT_TRUE(mov.coissue);
  EXPECT_EQ(mov.src[0].modifier, d3d9ps::kModComp);
  // A lone .b repeats component 2 in all four two-bit fields: 10 10 10 10 = 0xAA.
  EXPECT_EQ(mov.src[0].swizzle, 0xAAu);
  EXPECT_EQ(p.arithmeticSlots, 1u);  // the pair is one slot
}

TEST(D3d9PsDecode, PrintReadsBackWhatAssembleWrote) {
  // Compared letter for letter, so the text uses Print's own spelling: .xyz where other cases
  // write .rgb, a repeated component in full as .zzzz, and a closing end line. A change to Print's
  // format has to be made here too.
  const char* text =
      "ps_1_4\ndef c0, 1, 0.5, 0, 1\ntexld r0, t0\ntexcrd r1.xyz, t1_dz\nbem r2.xy, r0, c0\nphase\n"
      "texld r2, r2\nmul_x8 r0.xyz, r2_bx2, -v0\n+mov_sat r0.w, 1-r1.zzzz\nend\n";
  std::vector<uint32_t> tokens = Asm(text);
  EXPECT_EQ(d3d9ps::Print(tokens.data(), tokens.size()), text);
  std::vector<uint32_t> again;
  std::string error;
  // Comparing tokens checks the meaning apart from the spelling: if only Print's wording changes,
  // the check above fails while this one can still pass.
  ASSERT_TRUE(d3d9ps::Assemble(d3d9ps::Print(tokens.data(), tokens.size()), &again, &error)) << error;
  EXPECT_EQ(again, tokens);
}

}  // namespace
