#pragma once
// The FTP client's enumerations, shared by the socket, the session and the views.

enum FtpInfo {
    ftpServerConnected,
    ftpServerDisconnected,
    ftpResolvingAddress,
    ftpTraceIn,
    ftpTraceOut,
    ftpAlreadyBusy,
    ftpSupportResume,
    ftpDebug,
    ftpDataTrace,
    ftpReady,
    ftpTransferDone,
    ftpDirectoryRefresh,
    ftpLoggedIn,
    ftpFileSize,
    ftpStartListing,
    ftpListingParsed,
    ftpBannerAvailable,
    ftpNotSupportResume,
    ftpRetrying,
    ftpAddressResolved,
    ftpNothing,
    ftpRetryFinished,
    ftpSearchStopped,
    ftpTransferPutStart,
    ftpTransferPutFinish,
    ftpTransferResume,
    ftpTransferGetStart,
    ftpTransferGetFinish,
};

enum FtpError {
    ftpNone,
    ftpNetworkDown,
    ftpInvalidAddress,
    ftpInternalError,
    ftpGeneralWinsockError,
    ftpConnAborted,
    ftpConnReset,
    ftpConnectTimeOut,
    ftpOutofSockets,
    ftpNetworkUnreachable,
    ftpAddressNotAvailable,
    ftpConnectionRefused,
    ftpProtocolError,
    ftpCanceled,
    ftpUnknown,
    ftpAddressResolutionError,
    ftpPrematureDisconnect,
    ftpHostUnreachable,
    ftpNoServer,
    ftpNoProxyServer,
    ftpFileOpen,
    ftpFileWrite,
    ftpFileRead,
    ftpFileNotFound,
    ftpTimeOut,
    ftpServerDown,
    ftpAccessDenied,
    ftpDataError,
    ftpResumeFailed,
    ftpPermissionDenied,
    ftpBadURL,
    ftpTransferType,
    ftpTransferPort,
    ftpTransferFatalPort,
    ftpTransferGet,
    ftpTransferPut,
    ftpTransferFatalError,
    ftpTransferResumeFailed,
    // The server answered the user name or password with 530: the login ends at once, with no
    // retry (retrying a refused password only locks the account).
    ftpLoginRefused,
};

enum TMFtpInfoNeeded { niAccount, niHost, niLocalFile, niOverwrite, niPassword, niUser };

enum TMFtpTransferType { AsciiTransfer, BinaryTransfer };

enum TMFtpProxyType { proxyNone, proxyHost, proxyHostUser, proxyOpen, proxySite, proxyUserSite };

// Notification kinds: what the ready message and the session raise, each with its published event.
enum FtpNotify {
    ntDirectoryChanged = 1,
    ntDirectoryCreated = 2,
    ntDirectoryDeleted = 3,
    ntFileDeleted = 4,
    ntFileReceived = 5,
    ntFileRenamed = 6,
    ntFileStored = 7,
    ntFtpQuit = 8,
    ntFtpReady = 9,
    ntListingDone = 10,
    ntLoggedIn = 11,
    ntFtpBusy = 12,
    ntAborted = 13,
    ntIndexFileReceived = 14,
    ntResolvedLinks = 15,
    ntFileTransferred = 16,
};
