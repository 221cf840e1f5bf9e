import './formControl.css';

// The class of the shared field look; components add their own layout.
export const formControlClassName = 'form-control';
