// The server of the SMB benchmark (bench/smb/run.py starts it): smbd through the Samba fixture on
// a folder of the benchmark's own.
//
//   bench_smb_serve SHARE_DIR   starts smbd on the folder, prints "port/user/password" lines, stops
//                               when stdin closes

#include "tests/support/samba_fixture.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 2) {
        std::fprintf(stderr, "usage: bench_smb_serve SHARE_DIR\n");
        return 2;
    }
    testsupport::SambaFixture smb(a[1]);
    if (!smb.start()) {
        std::fprintf(stderr, "cannot start smbd: %s\n", qPrintable(smb.errorString()));
        return 1;
    }
    std::printf("port %u\nuser %s\npassword %s\n", smb.port(), qPrintable(smb.userName()), qPrintable(smb.password()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
