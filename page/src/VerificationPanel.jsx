import ProgressBar from './ProgressBar.jsx';
import { formatPanelPercent } from './format.js';
import { COVERED_PANEL_REFRESH_MS, percentOf } from './launcherState.js';
import { useThrottledWhile } from './useThrottledWhile.js';

const STATUS_TEXT = {
  valid: '✓ Valid',
  invalid: '✗ Invalid',
  missing: '✗ Missing',
  checking: 'Checking...',
};

// `covered`: the game lies over the panel; its figures then follow a few times a second.
// `children`: a control of the run shown with the panel.
export default function VerificationPanel({ progress: latest, covered = false, children }) {
  const progress = useThrottledWhile(latest, covered, COVERED_PANEL_REFRESH_MS);
  const { file_name: fileName, files_checked: checked, total_files: total, status } = progress;
  return (
    <div className="download-container">
      <div className="download-text">
        <span className="download-label">{fileName || 'VERIFYING FILES...'}</span>
        <span className="download-stats">{STATUS_TEXT[status] ?? ''}</span>
      </div>
      <div className="download-text download-counts">
        <span className="download-detail">{`Files: ${checked} / ${total}`}</span>
        <span className="download-detail">{`${formatPanelPercent(checked, total)}%`}</span>
      </div>
      <ProgressBar percent={percentOf(checked, total)} label="Verification progress" variant="verify" />
      {children}
    </div>
  );
}
