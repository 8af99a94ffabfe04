import ProgressBar from './ProgressBar.jsx';
import { formatMegabytes, formatPanelPercent } from './format.js';
import { COVERED_PANEL_REFRESH_MS, percentOf } from './launcherState.js';
import { useThrottledWhile } from './useThrottledWhile.js';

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

// `covered`: the game lies over the panel; its figures then follow a few times a second.
// `moving`: bytes are arriving (the bar shimmers).
export default function DownloadPanel({ progress: latest, covered = false, moving = true }) {
  const progress = useThrottledWhile(latest, covered, COVERED_PANEL_REFRESH_MS);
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
      <ProgressBar percent={percentOf(totalDownloadedBytes, totalBytesToDownload)} moving={moving} />
    </div>
  );
}
