import { closeWindow, minimizeWindow } from './native.js';

async function handleMinimize() {
  console.log('Minimize button clicked');
  try {
    await minimizeWindow();
    console.log('Window minimized successfully');
  } catch (error) {
    console.error('Error minimizing window:', error);
  }
}

async function handleClose() {
  console.log('Close button clicked');
  try {
    await closeWindow();
    console.log('Window closed successfully');
  } catch (error) {
    console.error('Error closing window:', error);
  }
}

export default function TitleBar() {
  return (
    <div className="title-bar">
      <div className="title-bar-controls">
        <button type="button" className="title-bar-button minimize-button" title="Minimize" aria-label="Minimize" onClick={handleMinimize}>
          −
        </button>
        <button type="button" className="title-bar-button close-button" title="Close" aria-label="Close" onClick={handleClose}>
          ✕
        </button>
      </div>
    </div>
  );
}
