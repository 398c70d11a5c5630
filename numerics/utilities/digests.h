// MD5 (RFC 1321) and SHA-1 (FIPS 180-1) kernels: a block transform, an incremental update that
// buffers partial blocks, the padding step and the hexadecimal formatter. The state is a plain
// record the caller keeps (the digest functions keep it on the machine stack).
#pragma once

#include <cstdint>

struct MD5State {
  uint32_t word[4];
  uint64_t length; // bytes hashed
  uint8_t buffer[64];
  int32_t fill;
};

struct Sha1State {
  uint32_t word[5];
  uint64_t length;
  uint8_t buffer[64];
  int32_t fill;
};

void MD5Init(MD5State *state);
void MD5Block(MD5State *state, const uint8_t block[64]);
void MD5Process(MD5State *state, const uint8_t *data, int64_t length);
void MD5End(MD5State *state);
// 32 lower-case hexadecimal digits, no NUL.
void MD5GetDigest(const MD5State *state, char out[32]);

void Sha1Init(Sha1State *state);
void Sha1Block(Sha1State *state, const uint8_t block[64]);
void Sha1Process(Sha1State *state, const uint8_t *data, int64_t length);
void Sha1End(Sha1State *state);
// 40 lower-case hexadecimal digits, no NUL.
void Sha1GetDigest(const Sha1State *state, char out[40]);
