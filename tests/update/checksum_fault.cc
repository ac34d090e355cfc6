// Loaded with LD_PRELOAD into a program under test, it makes GLib's
// checksums yield no digest, as when one cannot be computed. It calls nothing
// of GLib itself, so the programs that such a process starts (tar, sh, test)
// may load it too without harm.
#include <glib.h>

extern "C" __attribute__((visibility("default"))) void g_checksum_get_digest(GChecksum*, guint8*,
                                                                             gsize* digest_len) {
  *digest_len = 0;
}
