import ProgressBar from './ProgressBar.jsx';
import { formatMegabytes, formatPanelPercent } from './format.js';
import { percentOf } from './launcherState.js';

const LISTED_FILES = 3;

function transferTitle(count) {
  if (count === 0) return 'DOWNLOADING...';
  return `Downloading ${count} file${count > 1 ? 's' : ''}...`;
}

function amountsText({ totalDownloadedBytes, totalBytesToDownload, aggregateSpeed }) {
  const amounts = `${formatMegabytes(totalDownloadedBytes)} MB / ${formatMegabytes(totalBytesToDownload)} MB`;
  return aggregateSpeed > 0 ? `${amounts} | ${formatMegabytes(aggregateSpeed, 1)} MB/s` : amounts;
}

function fileListText(names) {
  const listed = names.slice(0, LISTED_FILES).join(', ');
  const more = names.length - LISTED_FILES;
  return more > 0 ? `${listed} +${more} more` : listed;
}

export default function DownloadPanel({ progress }) {
  const { currentFiles, totalDownloadedBytes, totalBytesToDownload, filesCompleted, totalFiles } = progress;
  return (
    <div className="download-container">
      <div className="download-text">
        <span className="download-label">{transferTitle(currentFiles.length)}</span>
        <span className="download-stats">{amountsText(progress)}</span>
      </div>
      {currentFiles.length > 0 && (
        <div className="download-text download-files">
          <span className="download-file-list">{fileListText(currentFiles)}</span>
        </div>
      )}
      <div className="download-text download-counts">
        <span className="download-detail">{`Files: ${filesCompleted} / ${totalFiles}`}</span>
        <span className="download-detail">
          {`${formatPanelPercent(totalDownloadedBytes, totalBytesToDownload)}%`}
        </span>
      </div>
      <ProgressBar percent={percentOf(totalDownloadedBytes, totalBytesToDownload)} />
    </div>
  );
}
