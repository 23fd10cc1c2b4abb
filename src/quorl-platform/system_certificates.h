// Where the system keeps the certificate authorities it trusts.
#pragma once

namespace quorl {

// True where the trusted authorities live in the system's own certificate store (Windows), which a
// TLS library reads only when asked; false where its CA bundle file is that store.
#ifdef _WIN32
inline constexpr bool trusted_authorities_in_system_store = true;
#else
inline constexpr bool trusted_authorities_in_system_store = false;
#endif

}  // namespace quorl
