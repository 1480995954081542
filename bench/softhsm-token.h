// SPDX-License-Identifier: MIT
// A throw-away SoftHSM2 token: its configuration and token directory in a temporary directory,
// initialised with softhsm2-util, removed again on destruction.
#ifndef VANTOR_BENCH_SOFTHSM_TOKEN_H
#define VANTOR_BENCH_SOFTHSM_TOKEN_H

#include <string>

namespace bench {

class SoftHsmToken {
  public:
    SoftHsmToken() = default;
    SoftHsmToken(const SoftHsmToken &) = delete;
    SoftHsmToken &operator=(const SoftHsmToken &) = delete;
    ~SoftHsmToken();

    // Writes the configuration, points SOFTHSM2_CONF at it and initialises a token labelled "bench"
    // with user and SO PIN "1234"; false with a message on failure.
    bool create(std::string &error);

    static constexpr const char *PIN = "1234";

  private:
    std::string directory_;
};

} // namespace bench

#endif
