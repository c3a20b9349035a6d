#pragma once
// The test build's release keys: studio A and studio B are built into FNH_Updater_signed,
// the stranger is not. Their private halves live only here, for the tests to sign with.
#include <string>

#include "plat/signature.h"

struct TestKey {
  plat::P256PrivateKey secret{};
  plat::P256PublicKey key{};
};

enum class Signer { StudioA, StudioB, Stranger };

// Reads the public half from tests/signed/keys and takes the private one from this file.
const TestKey& test_key(Signer signer);
// The whole text of a test key's public PEM file.
std::string test_key_pem(Signer signer);
