import DownloadControls from './DownloadControls.jsx';
import ProgressBar from './ProgressBar.jsx';
import { formatMegabytes, formatPanelPercent } from './format.js';
import {
  COVERED_PANEL_REFRESH_MS, WAITING_TEXT, downloadActivity, percentOf, scanningText,
} from './launcherState.js';
import { useThrottledWhile } from './useThrottledWhile.js';
import { useTimeRemaining } from './useTimeRemaining.js';

const LISTED_FILES = 3;

function transferTitle({ currentFiles, scanningFiles }, activity) {
  const count = currentFiles.length;
  if (activity === 'paused') return 'Paused';
  if (activity === 'scanning') return scanningText(scanningFiles);
  if (count === 0) return 'DOWNLOADING...';
  return `Downloading ${count} file${count > 1 ? 's' : ''}...`;
}

// The speed is the recent one, not the run's average, so it drops to nothing when bytes stop.
// `remaining`: the time left beside it, once the rate is steady.
function amountsText({ totalDownloadedBytes, totalBytesToDownload, currentSpeed }, activity, remaining) {
  const amounts = `${formatMegabytes(totalDownloadedBytes)} MB / ${formatMegabytes(totalBytesToDownload)} MB`;
  if (activity === 'paused') return `${amounts} | ${formatMegabytes(0, 1)} MB/s`;
  if (activity === 'waiting') return `${amounts} | ${WAITING_TEXT}`;
  if (activity === 'scanning') return amounts;
  if (!(currentSpeed > 0)) return amounts;
  const speed = `${amounts} | ${formatMegabytes(currentSpeed, 1)} MB/s`;
  return remaining ? `${speed} | ${remaining}` : speed;
}

function fileListText(names) {
  const listed = names.slice(0, LISTED_FILES).join(', ');
  const more = names.length - LISTED_FILES;
  return more > 0 ? `${listed} +${more} more` : listed;
}

// `covered`: the game lies over the panel; its figures then follow a few times a second, and
// its controls are out of reach (the strip under the game has its own).
// `moving`: bytes are arriving (the bar shimmers). `paused`: the run is paused.
// `controls`: from useDownloadControls; without them the panel only shows progress.
// `children`: a further control of the run shown with the panel.
export default function DownloadPanel({
  progress: latest, covered = false, moving = true, paused = false, controls, children,
}) {
  const progress = useThrottledWhile(latest, covered, COVERED_PANEL_REFRESH_MS);
  const { currentFiles, totalDownloadedBytes, totalBytesToDownload, filesCompleted, totalFiles } = progress;
  const activity = downloadActivity(progress, paused);
  const remaining = useTimeRemaining(progress, activity === 'moving');
  const listing = currentFiles.length > 0;
  const classes = ['download-container'];
  if (controls) classes.push('download-container-controlled');
  // The list of names makes the panel taller; it then keeps clear of the buttons below.
  if (listing) classes.push('download-container-listing');
  return (
    <div
      className={classes.join(' ')}
      aria-hidden={covered || undefined}
      inert={covered}
    >
      <div className="download-figures">
        <div className="download-text">
          <span className="download-label">{transferTitle(progress, activity)}</span>
          <span className="download-stats">{amountsText(progress, activity, remaining)}</span>
        </div>
        {listing && (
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
        <ProgressBar
          percent={percentOf(totalDownloadedBytes, totalBytesToDownload)}
          label="Download progress"
          moving={moving && !paused}
        />
      </div>
      {controls && <DownloadControls controls={controls} />}
      {children}
    </div>
  );
}
