// Batch upload: the files one after another, with one OnFtpReady and one OnFileStored at the end.
#include "ftp.h"

// --- batch upload ---

void TMFtp::PutFiles(const QStringList &localFiles, const QStringList &remoteFiles)
{
    if (localFiles.isEmpty() || localFiles.size() != remoteFiles.size())
        return;
    if (!startOperation(opBatchUpload))
        return;
    m_batchMode = true;
    m_batchAllOk = true;
    m_lastTransferOk = false;
    m_batchLocal = localFiles;
    m_batchRemote = remoteFiles;
    m_batchIndex = 0;
    startNextBatchFile();
    waitWhileBusy();
}

void TMFtp::startNextBatchFile()
{
    if (!m_batchMode || m_batchIndex >= m_batchLocal.size()) {
        if (m_batchMode) {
            m_batchMode = false;
            m_lastTransferOk = m_batchAllOk;
            finish();
        }
        return;
    }
    const qsizetype i = m_batchIndex++;
    m_batchItemPending = true;
    PutFile(m_batchLocal[i], m_batchRemote[i]);
}
