// OpenGL 3.3 core entry points of the stand-in, loaded through SDL per process.
#pragma once

#include <GL/glcorearb.h>

// Keeps one list of OpenGL entry points and turns it into a table of function pointers. The list
// is a macro that takes another macro, X, and applies it to each pair of pointer type and name, so
// code that needs something done for every function passes its own X instead of repeating the
// names. D3d9Gl expands it once to declare its members, which start null, and Load() must have
// filled them before a call goes through one. The names drop the gl prefix, so a lookup by name
// has to put it back: Clear stands for glClear.
#define D3D9_GL_FUNCTIONS(X)                                             \
  X(PFNGLGETSTRINGPROC, GetString)                                       \
  X(PFNGLGETSTRINGIPROC, GetStringi)                                     \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                   \
  X(PFNGLGETERRORPROC, GetError)                                         \
  X(PFNGLENABLEPROC, Enable)                                             \
  X(PFNGLDISABLEPROC, Disable)                                           \
  X(PFNGLVIEWPORTPROC, Viewport)                                         \
  X(PFNGLSCISSORPROC, Scissor)                                           \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                     \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                     \
  X(PFNGLCLEARSTENCILPROC, ClearStencil)                                 \
  X(PFNGLCLEARPROC, Clear)                                               \
  X(PFNGLCOLORMASKPROC, ColorMask)                                       \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                       \
  X(PFNGLSTENCILMASKPROC, StencilMask)                                   \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                     \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                   \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                           \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                     \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                           \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)           \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)             \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                           \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                         \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                   \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                         \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                   \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
  X(PFNGLDEBUGMESSAGECALLBACKPROC, DebugMessageCallback)                 \
  X(PFNGLDEBUGMESSAGECONTROLPROC, DebugMessageControl)                   \
  X(PFNGLREADBUFFERPROC, ReadBuffer)                                     \
  X(PFNGLDRAWBUFFERPROC, DrawBuffer)                                     \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                           \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                     \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                           \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                     \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                               \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                     \
  X(PFNGLBUFFERDATAPROC, BufferData)                                     \
  X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                             \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                   \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                   \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                             \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)           \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)         \
  X(PFNGLCREATESHADERPROC, CreateShader)                                 \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                 \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                 \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                               \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                   \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                         \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                               \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                               \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                 \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                     \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                   \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                 \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                       \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                     \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                     \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                       \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                       \
  X(PFNGLUNIFORM4IPROC, Uniform4i)                                       \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                     \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                   \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                             \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                   \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                               \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                     \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                 \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                               \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                               \
  X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                             \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                       \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                       \
  X(PFNGLCULLFACEPROC, CullFace)                                         \
  X(PFNGLFRONTFACEPROC, FrontFace)                                       \
  X(PFNGLSTENCILFUNCPROC, StencilFunc)                                   \
  X(PFNGLSTENCILOPPROC, StencilOp)                                       \
  X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                 \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, CompressedTexSubImage2D)           \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)             \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                               \
  X(PFNGLGETBUFFERSUBDATAPROC, GetBufferSubData)                         \
  X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                             \
  X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                 \
  X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                   \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                                   \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                             \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                   \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                       \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                       \
  X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                     \
  X(PFNGLDEPTHRANGEPROC, DepthRange)                                     \
  X(PFNGLPOLYGONMODEPROC, PolygonMode)                                   \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                     \
  X(PFNGLUNIFORM2FVPROC, Uniform2fv)                                     \
  X(PFNGLUNIFORM1FPROC, Uniform1f)

// The table through which the GL calls are made, one pointer for each entry of the list, so a call
// reads like g_gl.Clear(mask) on the shared instance that d3d9internal.h declares. Calling through
// a member that is still null is undefined behaviour, so Load() comes before the first GL call.
// DebugMessageCallback and DebugMessageControl belong to OpenGL 4.3 and the KHR_debug extension,
// not to 3.3, so a 3.3 driver need not offer them; check those two for null before use even when
// the rest are present.
struct D3d9Gl {
// Serves as the X of the list and makes one data member from a pair: X(PFNGLCLEARPROC, Clear)
// becomes "PFNGLCLEARPROC Clear = nullptr;". The semicolon sits inside the macro because the list
// puts no separator between its entries. The constant initialisers also mean that a global D3d9Gl
// has its pointers null before any dynamic initialisation runs, so a test for null is meaningful
// from the start. It is undefined right after its single use, which keeps the helper name out of
// the files that include this header.
#define D3D9_GL_MEMBER(type, name) type name = nullptr;
  // Declares the members in list order. To add a GL function, add its pair to the list and nothing
  // here: the type must be one that glcorearb.h defines, the name must be the GL name without gl,
  // and each line of the list but the last must end in a backslash, or the macro stops there and
  // the remaining pairs become stray text. Adding, removing or moving a pair changes the layout of
  // the struct, so every source file that includes this header has to be rebuilt together.
  D3D9_GL_FUNCTIONS(D3D9_GL_MEMBER)
#undef D3D9_GL_MEMBER
  bool Load();
};
