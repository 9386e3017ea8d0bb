// The S3 secret key kept in the credential store, by endpoint, bucket and
// access key (the trimmed values of the settings).
#pragma once
#include "platform/core/secret_store.hpp"
#include "s3/config.hpp"

namespace vt {

SecretKeyId secret_id_of(const S3Config& config);

// The settings with the stored secret filled in when their own secret key is
// empty; unchanged otherwise or when none is stored.
S3Config with_stored_secret(S3Config config);

}  // namespace vt
