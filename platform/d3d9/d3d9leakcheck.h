// The leak check's settings for a process that starts SDL's video and OpenGL
// through the stand-in. Include this header in exactly one source file of such
// an executable; it defines the two hooks the sanitizer runtime looks for
// (without a sanitizer nothing calls them).
//
// Mesa keeps allocations of its driver until the process ends, and unloads the
// driver before the leak check can name it; SDL keeps the data of an OpenGL
// library load that outlives its video subsystem. The driver libraries stay
// loaded (the stand-in's probe holds one load) so their allocations carry
// their names, and these are not reported as leaks of ours. The leak check's
// thread tracer faults on the thread-local storage of the driver's threads at
// exit, so thread-local storage is not scanned; what only the dynamic loader's
// own tables point to is suppressed, and so is the error text of a library
// the driver looked for and did not find (kept by the loader per thread).
#pragma once

extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri\nleak:libEGL_mesa\nleak:libglapi\nleak:libLLVM\nleak:libSDL2\n"
         "leak:libEGL.so\nleak:libdrm\n"
         "leak:add_to_global_resize\nleak:_dl_map_object_deps\nleak:dl_open_worker\n"
         "leak:_dlerror_run\nleak:_dl_exception_create\n";
}
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
