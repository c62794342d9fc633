// A small association requestor over the toolkit's association API for the server
// tests: requests COUNT associations one after another and prints one line for
// each ("accepted", "rejected <result> <source> <reason>" or "failed <text>").
// Released at once, or, with --hold, kept open until a line (or the end) arrives on
// standard input.
//
//   assoc_requestor HOST PORT CALLING CALLED [--count N] [--hold]
//                   [--app-context UID] [--abstract UID]
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s HOST PORT CALLING CALLED [options]\n", argv[0]);
        return 2;
    }
    const std::string peer = std::string(argv[1]) + ":" + argv[2];
    int count = 1;
    bool hold = false;
    const char* applicationContext = UID_StandardApplicationContext;
    const char* abstractSyntax = UID_VerificationSOPClass;
    for (int i = 5; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--count") && i + 1 < argc) count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--hold")) hold = true;
        else if (!std::strcmp(argv[i], "--app-context") && i + 1 < argc) applicationContext = argv[++i];
        else if (!std::strcmp(argv[i], "--abstract") && i + 1 < argc) abstractSyntax = argv[++i];
    }

    T_ASC_Network* network = nullptr;
    if (ASC_initializeNetwork(NET_REQUESTOR, 0, 30, &network).bad()) return 1;
    std::vector<T_ASC_Association*> held;
    const char* syntaxes[] = {UID_LittleEndianImplicitTransferSyntax};
    for (int n = 0; n < count; ++n) {
        T_ASC_Parameters* params = nullptr;
        ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU);
        ASC_setAPTitles(params, argv[3], argv[4], nullptr);
        ASC_setPresentationAddresses(params, "localhost", peer.c_str());
        params->DULparams.applicationContextName[0] = '\0';
        std::strncat(params->DULparams.applicationContextName, applicationContext,
                     sizeof params->DULparams.applicationContextName - 1);
        ASC_addPresentationContext(params, 1, abstractSyntax, syntaxes, 1);
        T_ASC_Association* assoc = nullptr;
        const OFCondition cond = ASC_requestAssociation(network, params, &assoc);
        if (cond.good()) {
            std::printf("accepted %d\n", ASC_countAcceptedPresentationContexts(params));
            if (hold) held.push_back(assoc);
            else {
                ASC_releaseAssociation(assoc);
                ASC_destroyAssociation(&assoc);
            }
        } else {
            if (cond == DUL_ASSOCIATIONREJECTED) {
                T_ASC_RejectParameters rej;
                ASC_getRejectParameters(params, &rej);
                std::printf("rejected %d %d %d\n", rej.result, rej.source, rej.reason & 0xff);
            } else {
                std::printf("failed %s\n", cond.text());
            }
            ASC_destroyAssociation(&assoc);
        }
        std::fflush(stdout);
    }
    if (hold) {
        std::printf("holding\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        for (T_ASC_Association* assoc : held) {
            ASC_releaseAssociation(assoc);
            ASC_destroyAssociation(&assoc);
        }
        std::printf("released\n");
    }
    ASC_dropNetwork(&network);
    return 0;
}
