// Vertex and index buffers, declarations and the draws from them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/d3d9quads.h"

namespace {

using d3d9::testing::Op;

// Writes a quad's six vertices into a locked range.
void PutQuad(void* at, float x0, float y0, float x1, float y1, uint32_t diffuse) {
  // Writes straight through the pointer Lock returned, so the caller must have locked at least 6 *
  // kStride bytes.
  QuadVertices(x0, y0, x1, y1, diffuse, 0.5f, 0xFF000000, static_cast<QuadVertex*>(at));
}

// Used both for lock offsets and as the stream stride, so that vertex n starts at byte n * kStride
// and a lock at 6 * kStride lines up with a draw from vertex 6.
constexpr uint32_t kStride = sizeof(QuadVertex);

// Places four quads side by side, each in its own colour and by a different kind of lock or
// buffer, and reads the pixels back once at the end. A quad whose vertices were lost or misplaced
// would leave its sample pixel black.
TEST_F(D3d9DeviceTest, BufferLockFlagsKeepWhatTheyShould) {
  IDirect3DVertexBuffer9* vb = nullptr;
  // The back end's usage: write-only, dynamic, software processing on devices
  // that process vertices in software.
  ASSERT_EQ(m_device->CreateVertexBuffer(
                64 * kStride, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING,
                kQuadFvf, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  // The opaque black background is what the gaps between the quads are compared with later.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  ASSERT_EQ(m_device->SetFVF(kQuadFvf), D3D_OK);
  ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, kStride), D3D_OK);
  void* data = nullptr;
  // DISCARD (NOSYSLOCK changes nothing), draw; then NOOVERWRITE beside the
  // drawn vertices, draw both.
  ASSERT_EQ(vb->Lock(0, 6 * kStride, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
  PutQuad(data, 0, 0, 4, 4, 0xFFFF0000);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  ASSERT_EQ(vb->Lock(6 * kStride, 6 * kStride, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
  PutQuad(data, 8, 0, 12, 4, 0xFF00FF00);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // Starts at vertex 6, where the NOOVERWRITE lock began, so this draws the green quad alone.
  ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2), D3D_OK);
  // Four triangles take vertices 0 to 11, reading the red quad again after the second lock wrote
  // beside it.
  ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 4), D3D_OK);
  // The no-flags lock (size 0: the rest of the buffer) keeps the other quad.
  ASSERT_EQ(vb->Lock(12 * kStride, 0, &data, 0), D3D_OK);
  PutQuad(data, 16, 0, 20, 4, 0xFF0000FF);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // Vertices 6 to 17 are the green quad, written by the earlier lock, and the blue one just added.
  // The lock before it covered vertices 12 to 63, of which only the first six were written.
  ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 4), D3D_OK);
  // A SYSTEMMEM buffer draws too, here through a declaration and indices.
  IDirect3DVertexBuffer9* sys = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  // Room for 8 vertices of 20 bytes, the size of Slim: 4 for the colour and 16 for the four
  // floats. Only six are filled below.
  ASSERT_EQ(m_device->CreateVertexBuffer(8 * 20, 0, 0, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  ASSERT_EQ(m_device->CreateIndexBuffer(12 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  struct Slim {
    uint32_t diffuse;
    float x, y, z, rhw;
  };
  ASSERT_EQ(sys->Lock(0, 0, &data, 0), D3D_OK);
  // Two unused vertices first, then the corners of pixels [24, 28) x [0, 4).
  const Slim slim[6] = {{0, 0, 0, 0, 1},
                        {0, 0, 0, 0, 1},
                        {0xFFFFFF00, 23.5f, -0.5f, 0.5f, 1},
                        {0xFFFFFF00, 27.5f, -0.5f, 0.5f, 1},
                        {0xFFFFFF00, 23.5f, 3.5f, 0.5f, 1},
                        {0xFFFFFF00, 27.5f, 3.5f, 0.5f, 1}};
  memcpy(data, slim, sizeof(slim));
  ASSERT_EQ(sys->Unlock(), D3D_OK);
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
  // The leading 9s are there to be skipped. Were they read with the base vertex of 2, they would
  // point at vertex 11, beyond the 8 that the buffer holds.
  const uint16_t indices[12] = {9, 9, 9, 9, 9, 9, 0, 1, 2, 1, 3, 2};
  memcpy(data, indices, sizeof(indices));
  ASSERT_EQ(ib->Unlock(), D3D_OK);
  // Elements are matched by their offsets and not by their order: the position is listed first but
  // sits at byte 4, behind the colour at byte 0, as in Slim.
  const D3DVERTEXELEMENT9 elements[] = {{0, 4, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
  ASSERT_EQ(m_device->SetVertexDeclaration(decl), D3D_OK);
  ASSERT_EQ(m_device->SetStreamSource(0, sys, 0, sizeof(Slim)), D3D_OK);
  ASSERT_EQ(m_device->SetIndices(ib), D3D_OK);
  // Base vertex 2, start index 6, two triangles: indices 0, 1, 2, 1, 3, 2 become vertices 2, 3, 4,
  // 3, 5, 4, which passes over both the unused vertices and the 9s.
  ASSERT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 6, 2), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(Pixel(rgba, 9, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(rgba, 17, 1), 0xFF0000FFu);
  // Pixel 25, 3 lies in the bottom row of the yellow quad. Pixel 28, 1 is the first one right of
  // it and must stay black, which checks the half-pixel shift: x from 23.5 to 27.5 covers the
  // centres 24 to 27.
  EXPECT_EQ(Pixel(rgba, 25, 3), 0xFFFFFF00u);
  EXPECT_EQ(Pixel(rgba, 28, 1), 0xFF000000u);
  // Falls in the gap between the red quad, which ends before x = 4, and the green one, which
  // starts at 8.
  EXPECT_EQ(Pixel(rgba, 5, 1), 0xFF000000u);
  D3DVERTEXBUFFER_DESC desc;
  ASSERT_EQ(sys->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Pool, uint32_t(D3DPOOL_SYSTEMMEM));
  // The 8 * 20 bytes asked for at creation, not the 120 that were written.
  EXPECT_EQ(desc.Size, 160u);
  decl->Release();
  // Both buffers are still bound here; destroying them clears the index and stream bindings.
  ib->Release();
  sys->Release();
  vb->Release();
}

// The same DrawPrimitive call is made before and after a quad from the helper. Nothing else
// changes in between, so the second result shows that the helper's draw cleared stream 0 and did
// not restore the buffer.
TEST_F(D3d9DeviceTest, DrawPrimitiveUpLeavesStreamZeroUnset) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(m_device->CreateVertexBuffer(6 * kStride, 0, kQuadFvf, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  PutQuad(data, 0, 0, 4, 4, 0xFFFFFFFF);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  ASSERT_EQ(m_device->SetFVF(kQuadFvf), D3D_OK);
  ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, kStride), D3D_OK);
  ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 8, 8, 12, 12, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  vb->Release();
}

// Walks the edges of what locks and draws accept, mostly by result code: the vertex buffer holds
// exactly 6 vertices and the index buffer exactly 6 indices, so being off by one in any range
// shows.
TEST_F(D3d9DeviceTest, BufferRangesLocksAndInjectedFailures) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(m_device->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(m_device->CreateVertexBuffer(6 * kStride, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(m_device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  void* data = nullptr;
  // The two good cases end exactly at the buffer's end. The others start at the end with nothing
  // left to lock, run one vertex over, and ask for a size that no buffer of this length can hold.
  struct LockCase {
    uint32_t offset, size;
    D3dResult want;
  } locks[] = {
      {0, 6 * kStride, D3D_OK},
      {kStride, 5 * kStride, D3D_OK},
      {6 * kStride, 0, D3DERR_INVALIDCALL},
      {kStride, 6 * kStride, D3DERR_INVALIDCALL},
      {0, 0xFFFFFFFF, D3DERR_INVALIDCALL},
  };
  for (const LockCase& c : locks) {
    EXPECT_EQ(vb->Lock(c.offset, c.size, &data, 0), c.want) << c.offset << "+" << c.size;
    // Each successful lock must be undone, or the next case would fail for being locked and not
    // for its range.
    if (c.want == D3D_OK) {
      EXPECT_EQ(vb->Unlock(), D3D_OK);
    }
  }
  EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL) << "not locked";
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  ASSERT_EQ(m_device->SetFVF(kQuadFvf), D3D_OK);
  ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, kStride), D3D_OK);
  ASSERT_EQ(m_device->SetIndices(ib), D3D_OK);
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  // Two triangles from vertex 1 need vertices 1 to 6, but the last one is 5.
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL)
      << "past the end";
  // Three triangles need 9 vertices of the 6.
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 3), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK);
  // Starting at index 1, two triangles would read indices 1 to 6 of a buffer that ends at 5.
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 1, 2), D3DERR_INVALIDCALL)
      << "indices past the end";
  // The declared range of 6 vertices moves with the base: base 1 makes it 1 to 6, and base -1
  // below makes it start before the buffer.
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 6, 0, 2), D3DERR_INVALIDCALL)
      << "vertices past the end";
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 6, 0, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << "locked twice";
  // A draw is refused while its stream's buffer is mapped, and works again after Unlock.
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL) << "locked";
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  d3d9::testing::Inject(Op::LockBuffer, D3DERR_OUTOFMEMORY);
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3DERR_OUTOFMEMORY);
  // Lock clears the pointer before the injected failure strikes, so the address from the earlier
  // lock does not linger.
  EXPECT_EQ(data, nullptr);
  // An injected failure is used up by the one call it hits; the same lock now succeeds.
  EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  EXPECT_EQ(vb->Unlock(), D3D_OK);
  d3d9::testing::Inject(Op::Draw, D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_DRIVERINTERNALERROR);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  IDirect3DVertexBuffer9* failed = nullptr;
  d3d9::testing::Inject(Op::CreateVertexBuffer, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(m_device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &failed, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(failed, nullptr);
  ib->Release();
  vb->Release();
}

// A live DEFAULT pool buffer must block Reset, while MANAGED ones must not. The managed index
// buffer exists during both resets, so only the release of vb can explain the change in the
// result.
TEST_F(D3d9DeviceTest, ResetFailsWhileADefaultBufferLives) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* managed = nullptr;
  ASSERT_EQ(m_device->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &managed, nullptr),
            D3D_OK);
  D3DPRESENT_PARAMETERS params = DefaultParams();
  EXPECT_EQ(m_device->Reset(&params), D3DERR_INVALIDCALL);
  vb->Release();
  IDirect3DVertexBuffer9* kept = nullptr;
  ASSERT_EQ(m_device->CreateVertexBuffer(6 * kStride, 0, 0, D3DPOOL_MANAGED, &kept, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->SetFVF(kQuadFvf), D3D_OK);
  // Bound before the reset on purpose, so that the draws after it can tell whether the binding was
  // dropped.
  ASSERT_EQ(m_device->SetStreamSource(0, kept, 0, kStride), D3D_OK);
  EXPECT_EQ(m_device->Reset(&params), D3D_OK) << "MANAGED objects survive a reset";
  // The reset unbound the stream and the layout.
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(m_device->SetFVF(kQuadFvf), D3D_OK);
  // The layout is set again but the stream is not, so this failure can only come from the missing
  // stream.
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(m_device->SetStreamSource(0, kept, 0, kStride), D3D_OK);
  // Rebinding alone is enough: the buffer made before the reset can be drawn from without being
  // created or filled again.
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  kept->Release();
  managed->Release();
}

// The draw must report success and yet leave no trace, so the test needs both the result code and
// a pixel. The triangle is white on a cleared black target, which makes any drawing visible.
TEST_F(D3d9DeviceTest, UntransformedDrawsWithoutAVertexShaderAreSkipped) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  struct Xyz {
    float x, y, z;
    uint32_t diffuse;
  } v[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}, {0, 1, 0.5f, 0xFFFFFFFF}};
  ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
  EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Xyz)), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  EXPECT_EQ(Pixel(ReadColor(), 32, 32), 0xFF000000u);
}

TEST_F(D3d9DeviceTest, DeclarationsAndFvfCodes) {
  // Texture coordinate 1 appears in stream 0 and again in stream 1. A usage and index pair must be
  // unique across the whole declaration, not just within a stream.
  const D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                     {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                     {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                     D3DDECL_END};
  IDirect3DVertexDeclaration9* decl = nullptr;
  EXPECT_EQ(m_device->CreateVertexDeclaration(twice, &decl), D3DERR_INVALIDCALL);
  const D3DVERTEXELEMENT9 badType[] = {{0, 0, 13, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
  EXPECT_EQ(m_device->CreateVertexDeclaration(badType, &decl), D3DERR_INVALIDCALL);
  // A tangent frame over two streams, read back as given.
  const D3DVERTEXELEMENT9 frame[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                     {0, 12, D3DDECLTYPE_SHORT4N, 0, D3DDECLUSAGE_NORMAL, 0},
                                     {1, 0, D3DDECLTYPE_FLOAT16_4, 0, D3DDECLUSAGE_TANGENT, 0},
                                     {1, 8, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                     D3DDECL_END};
  ASSERT_EQ(m_device->CreateVertexDeclaration(frame, &decl), D3D_OK);
  D3DVERTEXELEMENT9 back[8];
  uint32_t count = 0;
  ASSERT_EQ(decl->GetDeclaration(back, &count), D3D_OK);
  // Four elements plus the end marker, which is counted and copied too; the memcmp below therefore
  // covers all of frame.
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(memcmp(back, frame, sizeof(frame)), 0);
  ASSERT_EQ(m_device->SetVertexDeclaration(decl), D3D_OK);
  decl->Release();
  // FVF codes: texture coordinate sizes, blend weights; 9 sets are refused.
  EXPECT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | (2 << D3DFVF_TEXCOUNT_SHIFT) | (1 << 18)), D3D_OK);
  EXPECT_EQ(m_device->SetFVF(D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_NORMAL), D3D_OK);
  // An FVF code can describe at most eight texture coordinate sets, though its count field has
  // room for the number 9.
  EXPECT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | (9 << D3DFVF_TEXCOUNT_SHIFT)), D3DERR_INVALIDCALL);
}

}  // namespace
