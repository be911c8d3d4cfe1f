/*
 * Sends a list of files one upload at a time. startNext starts the upload for the next local and
 * remote name. subEnded records that upload's result and starts the next one. settle hands the
 * combined result to the session.
 */
#include "ftp_batch_upload_op.h"

#include "ftp.h"
#include "ftp_upload_op.h"

void FtpBatchUploadOp::startNext()
{
    if (m_aborted || cut() || m_next >= m_local.size()) {
        end();
        return;
    }
    const qsizetype i = m_next++;
    auto upload = std::make_unique<FtpUploadOp>(m_ftp, m_local[i], m_remote[i], true);
    m_current = upload.get();
    m_ftp.startOp(std::move(upload));
}

void FtpBatchUploadOp::subEnded(FtpOperation &sub)
{
    m_current = nullptr;
    const auto *upload = dynamic_cast<FtpUploadOp *>(&sub);
    // A single failed file keeps the batch result false to the end.
    m_allOk = m_allOk && upload && upload->transferOk();
    startNext();
}

void FtpBatchUploadOp::abort()
{
    if (ended() || m_aborted)
        return;
    m_aborted = true;
    m_allOk = false;
    if (m_next < m_local.size())
        m_ftp.info(ftpDebug, QStringLiteral("Batch upload aborted: %1 file(s) not sent").arg(m_local.size() - m_next));
    if (m_current)
        m_current->abort();
}

void FtpBatchUploadOp::settle() { m_ftp.m_lastTransferOk = m_allOk; }
